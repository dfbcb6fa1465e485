/*
 * Checks how App Store versions are read, first from the JSON of a lookup and then from the data
 * embedded in a product page. Small builders make a valid record, lookup answer, page or page
 * entry, and a case changes just the part it is about. AppsUpdateParsing::appStore returns a
 * result holding an optional: an error means the answer could not be used, and an empty optional
 * means it was read but no record qualified. macAppStorePage has no such middle state, so a page
 * without a matching version is an error.
 */
#include "apps/updates/check/AppsUpdateParsing.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace quarnvel::test {
namespace {

using nlohmann::json;

const AppsUpdateFailure invalidLookup = AppsUpdateError::invalid("The App Store response is invalid.");
const AppsUpdateFailure unverified = AppsUpdateError::invalid("The App Store version could not be verified.");

// Builds a record that qualifies for com.example.app and replaces or adds the given keys.
json record(json changes)
{
    json base = {{"bundleId", "com.example.app"}, {"trackId", 42}, {"version", "2.1"}, {"kind", "mac-software"}};
    // An argument of {} arrives as JSON null, not as an empty object, and update() throws on
    // anything but an object.
    if (changes.is_object())
        base.update(changes);
    return base;
}

// Wraps the records as the lookup service does, with a count that agrees with them.
std::string lookup(const json &records)
{
    return json {{"resultCount", records.size()}, {"results", records}}.dump();
}

TEST(AppsUpdateAppStoreTest, LookupShapes)
{
    // Text that cannot be read as JSON has an error of its own, apart from JSON of the wrong
    // shape.
    const AppsUpdateFailure syntax = AppsUpdateParsing::unreadableData();
    struct Case {
        std::string bytes;
        AppsUpdateFailure error;
    };
    // A bare 7 counts as unreadable, while an empty array is readable but of the wrong shape. The
    // last case is balanced, so its 513 levels of nesting, not its syntax, are what it puts to the
    // parser.
    const Case cases[] = {
        {"[]", invalidLookup},
        {"{}", invalidLookup},
        {R"({"resultCount": 0})", invalidLookup},
        {R"({"results": {}})", invalidLookup},
        {R"({"results": [1]})", invalidLookup},
        {"{\"results\": [", syntax},
        {"7", syntax},
        {std::string(513, '[') + std::string(513, ']'), invalidLookup},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsUpdateParsing::appStore(c.bytes, "com.example.app").error(), c.error) << c.bytes.substr(0, 40);
    // No results is a good answer: the outer result succeeds and the optional inside it is empty.
    const auto empty = AppsUpdateParsing::appStore(R"({"results": []})", "com.example.app");
    ASSERT_TRUE(empty);
    EXPECT_FALSE(*empty);
}

TEST(AppsUpdateAppStoreTest, LookupRecords)
{
    struct Case {
        const char *name;
        json records;
        std::optional<std::int64_t> id; // nothing: no record qualifies
        bool needsMacPage = false;
    };
    // Bundle ids are compared with regard to case, so in the second row tracks 1 and 2 are passed
    // over and 3 is taken. A track id may be written 42.0 but not 42.5, 0 or text. A record of
    // kind "software" qualifies only if its devices include a Mac, and then needsMacPage is set.
    const Case cases[] = {
        {"mac record", json::array({record({})}), 42, false},
        {"first mismatching id skipped",
            {record({{"bundleId", "com.example.other"}, {"trackId", 1}}),
                record({{"bundleId", "com.Example.App"}, {"trackId", 2}}), record({{"trackId", 3}})},
            3, false},
        {"track id 0", {record({{"trackId", 0}})}, std::nullopt},
        {"track id as text", {record({{"trackId", "42"}})}, std::nullopt},
        {"track id as whole real", {record({{"trackId", 42.0}})}, 42},
        {"track id fraction", {record({{"trackId", 42.5}})}, std::nullopt},
        {"version of 300 bytes", {record({{"version", std::string(300, '1')}})}, std::nullopt},
        {"version with a line break", {record({{"version", "2.1\n"}})}, std::nullopt},
        {"iPhone record without devices", {record({{"kind", "software"}})}, std::nullopt},
        {"iPhone record for iPhone only",
            {record({{"kind", "software"}, {"supportedDevices", {"iPhone15-iPhone15"}}})}, std::nullopt},
        {"iPhone record for Mac",
            {record({{"kind", "software"}, {"supportedDevices", {"iPhone15-iPhone15", "MacDesktop-MacDesktop"}}})}, 42,
            true},
        {"other kind", {record({{"kind", "ebook"}})}, std::nullopt},
    };
    for (const Case &c : cases) {
        const auto match = AppsUpdateParsing::appStore(lookup(c.records), "com.example.app");
        // A record that does not qualify is no error, so success is required for every row and the
        // optional is judged after it.
        ASSERT_TRUE(match) << c.name;
        ASSERT_EQ(match->has_value(), c.id.has_value()) << c.name;
        if (c.id) {
            EXPECT_EQ((*match)->id, *c.id) << c.name;
            EXPECT_EQ((*match)->version, "2.1") << c.name;
            EXPECT_EQ((*match)->needsMacPage, c.needsMacPage) << c.name;
        }
    }
}

TEST(AppsUpdateAppStoreTest, LookupPageAndNotes)
{
    std::string notes;
    // Even steps add one byte. Odd steps add a letter with a combining accent, which is one
    // character for a reader but two code points and three bytes.
    for (int i = 0; i < 150'000; ++i)
        notes += i % 2 ? "e\u0301" : "x"; // every other character two scalars long
    const auto match = AppsUpdateParsing::appStore(
        lookup(json::array({record({{"trackViewUrl", "https://apps.example.com/us/app/id42"}, {"releaseNotes", notes}})})),
        "com.example.app");
    ASSERT_TRUE(match) << match.error().message();
    ASSERT_TRUE(*match);
    ASSERT_TRUE((*match)->url);
    EXPECT_EQ((*match)->url->text(), "https://apps.example.com/us/app/id42");
    ASSERT_TRUE((*match)->notes);
    // The notes are cut to 100,000 characters as a reader counts them: 50,000 of one byte and
    // 50,000 of three, 200,000 bytes in all. A limit on bytes or code points would give another
    // size.
    EXPECT_EQ((*match)->notes->size(), 50'000 * 1 + 50'000 * 3U);

    // An http page address and notes that are a number are left out one by one, and the record
    // itself still matches.
    const auto insecure = AppsUpdateParsing::appStore(
        lookup(json::array({record({{"trackViewUrl", "http://apps.example.com/us/app/id42"}, {"releaseNotes", 7}})})),
        "com.example.app");
    ASSERT_TRUE(insecure && *insecure);
    EXPECT_FALSE((*insecure)->url);
    EXPECT_FALSE((*insecure)->notes);
}

// The tag given is the opening script tag under test. An ordinary script stands before it, so the
// parser cannot simply take the first one, and the body holds a character outside ASCII.
std::string page(const std::string &tag, const json &data)
{
    return "<html><head><script src=\"a.js\"></script>" + tag + json {{"data", data}}.dump()
        + "</script></head><body>Café</body></html>";
}

// One element of the page's data: the intent tells which product it belongs to, and the first item
// of the shelf carries the version and notes.
json entry(json intentChanges, const char *subtitle = "Version 5.2 (1234)", json bundle = "com.example.app")
{
    json intent = {{"platform", "mac"}, {"id", 42}};
    if (intentChanges.is_object())
        intent.update(intentChanges);
    return {{"intent", intent},
        {"data",
            {{"lockup", {{"bundleId", bundle}}},
                {"shelfMap", {{"mostRecentVersion", {{"items", {{{"primarySubtitle", subtitle}, {"text", "Fixes."}}}}}}}}}}};
}

TEST(AppsUpdateAppStoreTest, ProductPage)
{
    const std::string tag = "<script type=\"application/json\" id=\"serialized-server-data\">";
    struct Case {
        const char *name;
        std::string bytes;
        std::optional<std::string> version; // nothing: unverified
    };
    // A version runs from the first digit to the next blank, so "Version 5.2 (1234)" gives 5.2.
    // With several entries, platform, id and bundle must all fit: 9.9, 8.8 and 7.7 each miss one,
    // and 6.6 is taken. Its id is the text "42", which is accepted here though the lookup refuses
    // it.
    const Case cases[] = {
        {"type first", page(tag, json::array({entry({})})), "5.2"},
        {"id first, single quotes",
            page("<script id='serialized-server-data' data-x=\"1\" type='application/json'>", json::array({entry({})})), "5.2"},
        {"no type", page("<script id=\"serialized-server-data\">", json::array({entry({})})), std::nullopt},
        {"id glued to the tag name", page("<scriptid=\"serialized-server-data\" type=\"application/json\">", json::array({entry({})})),
            std::nullopt},
        {"letters before the version", page(tag, json::array({entry({}, "Version 5.2b1-rc.2 is here")})), "5.2b1-rc.2"},
        {"no digits", page(tag, json::array({entry({}, "Latest version")})), std::nullopt},
        {"other platform then mac",
            page(tag, json::array({entry({{"platform", "ios"}}, "Version 9.9"), entry({{"id", 7}}, "Version 8.8"),
                          entry({}, "Version 7.7", "com.example.other"), entry({{"id", "42"}}, "Version 6.6")})),
            "6.6"},
        {"intent without id", page(tag, json::array({entry({{"id", nullptr}})})), std::nullopt},
        {"empty data", page(tag, json::array()), std::nullopt},
        {"no script", "<html><body>nothing</body></html>", std::nullopt},
        {"unterminated script", tag + "{\"data\": []}", std::nullopt},
    };
    for (const Case &c : cases) {
        const auto result = AppsUpdateParsing::macAppStorePage(c.bytes, 42, "com.example.app");
        EXPECT_EQ(result.has_value(), c.version.has_value()) << c.name;
        // The expectation above does not stop the test, so both sides are checked again before
        // either is read.
        if (result && c.version) {
            EXPECT_EQ(result->version, *c.version) << c.name;
            EXPECT_EQ(result->notes, "Fixes.") << c.name;
        } else if (!result) {
            EXPECT_EQ(result.error(), unverified) << c.name;
        }
    }

    // A lone \xe9 byte is not valid UTF-8. This and the broken JSON below have errors of their
    // own, so they are not mixed up with a page that merely lacks the version.
    EXPECT_EQ(AppsUpdateParsing::macAppStorePage("<html>Caf\xe9</html>", 42, "com.example.app").error(),
        AppsUpdateFailure(AppsUpdateError::invalid("The App Store product page is not UTF-8.")));
    EXPECT_EQ(AppsUpdateParsing::macAppStorePage(tag + "{\"data\": [</script>", 42, "com.example.app").error(),
        AppsUpdateFailure(AppsUpdateParsing::unreadableData()));
}

// Many start tags that share one ">" are judged once, so a hostile page stays linear.
TEST(AppsUpdateAppStoreTest, ProductPageOfStartTagsStaysFast)
{
    // The page is 3.5 million bytes long with its first ">" at the very end. Searching for it anew
    // from each of the 500,000 tags would read about 875 billion bytes.
    std::string bytes;
    for (int i = 0; i < 500'000; ++i)
        bytes += "<script";
    bytes += " id=\"x\">";
    EXPECT_EQ(AppsUpdateParsing::macAppStorePage(bytes, 42, "com.example.app").error(), unverified);
}

} // namespace
} // namespace quarnvel::test
