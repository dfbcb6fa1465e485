/*
 * Checks how a Sparkle update feed is turned into the one item to offer. feed() and item() build
 * the XML, and choose() parses it with default values for the installed version, system and
 * architecture. An unreadable feed is an error, while a readable feed with nothing suitable gives
 * an empty optional. The cases go from malformed feeds through the filters on single items to the
 * choice between items, then to the text of the notes. The last two tests use entity declarations
 * and extreme nesting to show that neither memory nor stack grows out of hand.
 */
#include "apps/updates/check/AppsUpdateParsing.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

const AppsUpdateFailure invalidFeed = AppsUpdateError::invalid("The app’s update feed is invalid.");

// The first line, with its line break, is exactly 39 characters long. The entity tests cut it off
// with substr(39) to put their own declaration and DOCTYPE in front, so a change to that line
// means a change to those numbers.
std::string feed(const std::string &items)
{
    return R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
<channel><title>Viewer</title><description>The channel's own notes</description>
)" + items + "</channel></rss>";
}

// The version is inserted without escaping, and extra elements go between it and the enclosure.
// The default enclosure has a plain https download.
std::string item(const std::string &version, const std::string &more = "",
    const std::string &enclosure = R"(<enclosure url="https://example.com/v.zip" length="1"/>)")
{
    return "<item><sparkle:shortVersionString>" + version + "</sparkle:shortVersionString>" + more + enclosure
        + "</item>\n";
}

// Runs the parser as version 1.0 on system 14.6 and arm64, unless told otherwise. It returns
// nothing both for a failed parse and for no offer, but a failed parse also fails the test.
std::optional<AppsUpdateAppcastItem> choose(const std::string &bytes, const std::string &installed = "1.0",
    const std::optional<std::string> &build = std::nullopt, const std::string &system = "14.6",
    const std::string &architecture = "arm64")
{
    const auto chosen = AppsUpdateParsing::appcast(bytes, installed, build, system, architecture);
    // The message after << is evaluated only when the expectation fails, so error() is not called
    // on a good result.
    EXPECT_TRUE(chosen) << chosen.error().message();
    return chosen ? *chosen : std::nullopt;
}

TEST(AppsUpdateAppcastTest, MalformedFeeds)
{
    // Except for the first two, each case is close to a real feed and breaks one thing: a missing
    // end tag, the wrong root, no channel, a mismatched tag or a byte that is not UTF-8.
    const std::string cases[] = {
        "",
        "not xml",
        "<rss><channel>" + item("2.0"), // unclosed
        "<feed><channel>" + item("2.0") + "</channel></feed>", // no rss
        "<rss>" + item("2.0") + "</rss>", // no channel
        "<rss><channel><item><title>a</titel></item></channel></rss>",
        "<rss><channel><item><description>caf\xe9</description></item></channel></rss>", // not UTF-8
    };
    for (const std::string &bytes : cases)
        EXPECT_EQ(AppsUpdateParsing::appcast(bytes, "1.0", std::nullopt, "14.6", "arm64").error(), invalidFeed)
            << bytes;
}

TEST(AppsUpdateAppcastTest, ItemsThatAreNotOffered)
{
    struct Case {
        const char *name;
        std::string items;
        std::optional<std::string> chosen; // the version, or nothing
    };
    // Except for the last two rows, each differs from the plain one in a single respect. Both
    // system limits include the version itself, and 14.6.0 equals 14.6. Channel names are compared
    // with regard to case. A delta enclosure after a full one spoils the item, because the last
    // enclosure decides. A hardware requirement made only of separators names no architecture, so
    // arm64 is not among them.
    const Case cases[] = {
        {"plain", item("2.0"), "2.0"},
        {"not newer", item("1.0"), std::nullopt},
        {"beta channel", item("2.0", "<sparkle:channel>beta</sparkle:channel>"), std::nullopt},
        {"Stable written large", item("2.0", "<sparkle:channel>Stable</sparkle:channel>"), std::nullopt},
        {"stable channel", item("2.0", "<sparkle:channel>stable</sparkle:channel>"), "2.0"},
        {"delta only",
            item("2.0", "", R"(<enclosure url="https://example.com/d.delta" sparkle:deltaFrom="1.0"/>)"), std::nullopt},
        {"windows build", item("2.0", "", R"(<enclosure url="https://example.com/v.exe" sparkle:os="windows"/>)"),
            std::nullopt},
        {"macos build", item("2.0", "", R"(<enclosure url="https://example.com/v.zip" sparkle:os="macos"/>)"), "2.0"},
        {"last enclosure decides",
            item("2.0", "",
                R"(<enclosure url="https://example.com/v.zip"/><enclosure url="https://example.com/d" sparkle:deltaFrom="1"/>)"),
            std::nullopt},
        {"minimum above", item("2.0", "<sparkle:minimumSystemVersion>15.0</sparkle:minimumSystemVersion>"),
            std::nullopt},
        {"minimum met", item("2.0", "<sparkle:minimumSystemVersion>14.6.0</sparkle:minimumSystemVersion>"), "2.0"},
        {"maximum below", item("2.0", "<sparkle:maximumSystemVersion>14.5</sparkle:maximumSystemVersion>"),
            std::nullopt},
        {"maximum met", item("2.0", "<sparkle:maximumSystemVersion>14.6</sparkle:maximumSystemVersion>"), "2.0"},
        {"intel only", item("2.0", "<sparkle:hardwareRequirements>x86_64</sparkle:hardwareRequirements>"),
            std::nullopt},
        {"both, comma", item("2.0", "<sparkle:hardwareRequirements>arm64, x86_64</sparkle:hardwareRequirements>"),
            "2.0"},
        {"both, blank", item("2.0", "<sparkle:hardwareRequirements>x86_64 arm64</sparkle:hardwareRequirements>"),
            "2.0"},
        {"separators only", item("2.0", "<sparkle:hardwareRequirements> , </sparkle:hardwareRequirements>"),
            std::nullopt},
        {"version with a tab", item("2.0\t1"), std::nullopt},
        {"no version at all", "<item><enclosure url=\"https://example.com/v.zip\"/></item>", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto chosen = choose(feed(c.items));
        EXPECT_EQ(chosen ? std::optional(chosen->version) : std::nullopt, c.chosen) << c.name;
    }
}

TEST(AppsUpdateAppcastTest, VersionsBuildsAndOrder)
{
    // Version and build from the enclosure fill what is missing; a later element wins.
    const auto fromEnclosure = choose(feed(
        R"(<item><enclosure url="https://example.com/v.dmg" sparkle:shortVersionString="2.0" sparkle:version="200"/></item>)"));
    ASSERT_TRUE(fromEnclosure);
    EXPECT_EQ(fromEnclosure->version, "2.0");
    EXPECT_EQ(fromEnclosure->buildVersion, "200");
    ASSERT_TRUE(fromEnclosure->downloadURL);
    EXPECT_EQ(fromEnclosure->downloadURL->text(), "https://example.com/v.dmg");

    // The element stands after the enclosure in the feed, so its 3.0 replaces the 2.0 of the
    // attribute.
    const auto overridden = choose(feed(R"(<item><enclosure url="https://example.com/v.dmg" sparkle:shortVersionString="2.0"/>
        <sparkle:shortVersionString>3.0</sparkle:shortVersionString></item>)"));
    ASSERT_TRUE(overridden);
    EXPECT_EQ(overridden->version, "3.0");

    // A lone build number also serves as the display version. No installed build is given, so 1234
    // is compared with 1.0.
    const auto buildOnly = choose(feed("<item><sparkle:version>1234</sparkle:version></item>"), "1.0");
    ASSERT_TRUE(buildOnly);
    EXPECT_EQ(buildOnly->version, "1234");
    EXPECT_FALSE(buildOnly->downloadURL);

    // With both builds present the builds decide, else the display versions.
    const std::string sameDisplay = feed(item("1.0", "<sparkle:version>101</sparkle:version>"));
    // Build 101 is newer than 100 although both sides display 1.0. Without an installed build the
    // equal display versions are compared, and nothing is offered.
    EXPECT_TRUE(choose(sameDisplay, "1.0", std::string("100")));
    EXPECT_FALSE(choose(sameDisplay, "1.0", std::nullopt));
    EXPECT_FALSE(choose(sameDisplay, "1.0", std::string("")));

    // The newest item stands in the middle, so taking the first or the last of the feed would
    // fail.
    const auto newest = choose(feed(item("2.0", "<title>first</title>") + item("3.0") + item("2.5")));
    ASSERT_TRUE(newest);
    EXPECT_EQ(newest->version, "3.0");

    // Equal keys keep feed order.
    const auto first = choose(feed(item("2.0", "<description>first</description>")
        + item("2.0", "<description>second</description>")));
    ASSERT_TRUE(first);
    EXPECT_EQ(first->notes, "first");

    // An insecure enclosure leaves the item without a download, still offered.
    const auto insecure
        = choose(feed(item("2.0", "", R"(<enclosure url="http://example.com/v.zip"/>)")));
    ASSERT_TRUE(insecure);
    EXPECT_FALSE(insecure->downloadURL);
}

TEST(AppsUpdateAppcastTest, NotesText)
{
    // CDATA is passed on as written: its tags stay, and &amp; is not decoded.
    const auto html = choose(feed(item("2.0", "<description><![CDATA[<ul><li>Faster &amp; safer</li></ul>]]></description>")));
    ASSERT_TRUE(html);
    EXPECT_EQ(html->notes, "<ul><li>Faster &amp; safer</li></ul>");

    // Markup as elements keeps only what follows the last child.
    const auto elements = choose(feed(item("2.0", "<description>lost <b>bold</b> kept &amp; decoded </description>")));
    // Text before and inside the child element is lost, &amp; outside CDATA is decoded and the
    // blanks at both ends are trimmed.
    ASSERT_TRUE(elements);
    EXPECT_EQ(elements->notes, "kept & decoded");

    // Text stops growing once past 99,999 bytes: the chunk that crosses it is kept whole.
    const std::string chunk(60'000, 'a');
    // After the first chunk the text has 60,000 bytes, still under the limit, so the second is
    // added whole and makes 120,000. The third is then left out.
    const auto longNotes = choose(feed(item("2.0", "<description><![CDATA[" + chunk + "]]><![CDATA[" + chunk
        + "]]><![CDATA[" + chunk + "]]></description>")));
    ASSERT_TRUE(longNotes);
    EXPECT_EQ(longNotes->notes->size(), 120'000U);

    // A bad byte inside CDATA costs that section only. The same byte in plain text makes the whole
    // feed invalid, as MalformedFeeds shows.
    const auto badCData = choose(feed(item("2.0", "<description>ok<![CDATA[caf\xe9]]></description>")));
    ASSERT_TRUE(badCData);
    EXPECT_EQ(badCData->notes, "ok");
}

TEST(AppsUpdateAppcastTest, EntitiesAreNeverExpanded)
{
    // The entity below points to a real file with known content, so an expansion would show up in
    // the notes.
    TemporaryFolder folder;
    folder.writeFile("sentinel.txt", "SENTINEL-CONTENT");
    // substr(39) removes the declaration that feed() writes, since XML allows one only at the very
    // start and the DOCTYPE has to come before the root element.
    const std::string external = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY xxe SYSTEM \"file://"
        + (folder / "sentinel.txt") + "\">]>\n"
        + feed(item("2.0", "<description>before &xxe; after</description>")).substr(39);
    const auto chosen = AppsUpdateParsing::appcast(external, "1.0", std::nullopt, "14.6", "arm64");
    // The reference stays as written: no file was read into the notes.
    ASSERT_TRUE(chosen && *chosen);
    EXPECT_EQ((*chosen)->notes, "before &xxe; after");

    std::string laughs = "<?xml version=\"1.0\"?>\n<!DOCTYPE rss [<!ENTITY lol \"lol\">";
    // Every level refers ten times to the one below, so lol1 stands for ten copies of "lol" and
    // lol9 for 10^9. Expanded, the notes would take about 3 GB.
    for (int level = 1; level <= 9; ++level)
        laughs += "<!ENTITY lol" + std::to_string(level) + " \"" + [&] {
            std::string ten;
            for (int i = 0; i < 10; ++i)
                ten += "&lol" + (level == 1 ? std::string() : std::to_string(level - 1)) + ";";
            return ten;
        }() + "\">";
    laughs += "]>\n" + feed(item("2.0", "<description>&lol9;</description>")).substr(39);
    const auto bomb = AppsUpdateParsing::appcast(laughs, "1.0", std::nullopt, "14.6", "arm64");
    // The feed has to stay usable: the item is still offered, with the reference left as plain
    // text.
    ASSERT_TRUE(bomb && *bomb);
    EXPECT_EQ((*bomb)->notes, "&lol9;");
}

TEST(AppsUpdateAppcastTest, DeepDocumentsDoNotExhaustTheStack)
{
    // Nesting of 200,000 levels would overflow the call stack of a parser, or of a tree clean-up,
    // that calls itself once for each level.
    std::string deep = "<rss><channel>";
    for (int i = 0; i < 200'000; ++i)
        deep += "<a>";
    for (int i = 0; i < 200'000; ++i)
        deep += "</a>";
    // The item follows the nested elements, so it is found only if the parser gets back to the
    // channel level after them.
    deep += item("2.0") + "</channel></rss>";
    const auto chosen = choose(deep);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->version, "2.0");
}

} // namespace
} // namespace quarnvel::test
