/*
 * Builds small app bundles in a temporary folder and probes them for three things: readable
 * metadata, a store receipt and an update feed. The metadata probe returns the dictionary or an
 * error that says what went wrong, while the other two answer with a plain yes or no. Metadata and
 * receipts may lie under Contents or under WrappedBundle.
 */
#include "apps/updates/check/AppsUpdateParsing.h"

#include "platform/PropertyList.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace quarnvel::test {
namespace {

std::string plist(const PlistValue &value)
{
    return serializePropertyList(value, PropertyListFormat::xml);
}

// The feed is a PlistValue rather than a string so that a test can also store a number under the
// key.
std::string feedPlist(PlistValue feed)
{
    return plist(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example.app"}, {"SUFeedURL", std::move(feed)}});
}

TEST(AppsUpdateBundleProbesTest, InfoReadsTheFirstLocationThatExists)
{
    TemporaryFolder folder;
    folder.writeFile("Wrapped.app/WrappedBundle/Info.plist", feedPlist("https://example.com/feed.xml"));
    const auto wrapped = AppsUpdateParsing::info(folder / "Wrapped.app");
    ASSERT_TRUE(wrapped) << wrapped.error().message();
    EXPECT_EQ(*wrapped->at("CFBundleIdentifier").get<std::string>(), "com.example.app");

    // A linked Contents/Info.plist is refused by the reader, and the second location is not tried.
    folder.writeFile("Linked.app/WrappedBundle/Info.plist", feedPlist("https://example.com/feed.xml"));
    folder.writeFile("elsewhere.plist", feedPlist("https://example.com/feed.xml"));
    folder.makeFolder("Linked.app/Contents");
    folder.makeSymlink(folder / "elsewhere.plist", "Linked.app/Contents/Info.plist");
    const auto linked = AppsUpdateParsing::info(folder / "Linked.app");
    ASSERT_FALSE(linked);
    ASSERT_TRUE(linked.error().apps());
    // ENOENT and ENOTDIR are what an absent path reports, so either one here would mean that the
    // link had been taken for a missing file.
    EXPECT_NE(linked.error().apps()->code, ENOENT);
    EXPECT_NE(linked.error().apps()->code, ENOTDIR);

    folder.makeFolder("Empty.app/Contents");
    EXPECT_EQ(AppsUpdateParsing::info(folder / "Empty.app").error(),
        AppsUpdateFailure(AppsUpdateError::invalid("The installed app metadata is unavailable.")));

    // Contents being a file is a missing location too.
    folder.writeFile("File.app/Contents", "");
    // Looking below a plain file fails with ENOTDIR instead of ENOENT, and the search must still
    // go on to this location.
    folder.writeFile("File.app/WrappedBundle/Info.plist", feedPlist("https://example.com/feed.xml"));
    EXPECT_TRUE(AppsUpdateParsing::info(folder / "File.app"));

    // This parses as a property list, but the root must be a dictionary, so the message is
    // "invalid" and not "unavailable".
    folder.writeFile("Array.app/Contents/Info.plist", plist(PlistValue::Array {"a"}));
    EXPECT_EQ(AppsUpdateParsing::info(folder / "Array.app").error(),
        AppsUpdateFailure(AppsUpdateError::invalid("The installed app metadata is invalid.")));

    folder.writeFile("Broken.app/Contents/Info.plist", "<?xml version=\"1.0\"?><plist><dict><key>");
    // A good file in the second location makes the point: the error shows that a broken first file
    // ends the search instead of being passed over.
    folder.writeFile("Broken.app/WrappedBundle/Info.plist", feedPlist("https://example.com/feed.xml"));
    EXPECT_EQ(AppsUpdateParsing::info(folder / "Broken.app").error(), AppsUpdateFailure(AppsUpdateParsing::unreadableData()));

    // 1,048,577 bytes is one more than 1 MiB (1024 × 1024 = 1,048,576).
    folder.writeFile("Large.app/Contents/Info.plist", std::string(1'048'577, ' '));
    EXPECT_TRUE(AppsUpdateParsing::info(folder / "Large.app").error().apps());
}

TEST(AppsUpdateBundleProbesTest, ReceiptIsARegularFileReachedWithoutLinks)
{
    TemporaryFolder folder;
    // Presence is enough: an empty receipt counts, since its content plays no part in the answer.
    folder.writeFile("Empty.app/Contents/_MASReceipt/receipt", "");
    folder.writeFile("Wrapped.app/WrappedBundle/_MASReceipt/receipt", "x");
    folder.makeFolder("Folder.app/Contents/_MASReceipt/receipt");
    folder.writeFile("target/receipt", "x");
    folder.makeFolder("Link.app/Contents/_MASReceipt");
    // Here the last path component is the link; in LinkedFolder.app it is the parent folder. Both
    // lead to the same regular file, and both must be refused.
    folder.makeSymlink(folder / "target/receipt", "Link.app/Contents/_MASReceipt/receipt");
    folder.makeFolder("LinkedFolder.app/Contents");
    folder.makeSymlink(folder / "target", "LinkedFolder.app/Contents/_MASReceipt");
    folder.makeFolder("None.app/Contents");

    struct Case {
        const char *bundle;
        bool receipt;
    };
    const Case cases[] = {
        {"Empty.app", true}, {"Wrapped.app", true}, {"Folder.app", false}, {"Link.app", false},
        {"LinkedFolder.app", false}, {"None.app", false}, {"Missing.app", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsUpdateParsing::hasReceipt(folder / c.bundle), c.receipt) << c.bundle;
}

TEST(AppsUpdateBundleProbesTest, FeedIsANonEmptyText)
{
    TemporaryFolder folder;
    // The text need not parse as an address. The probe asks whether a feed is declared, not
    // whether it can be used.
    folder.writeFile("Text.app/Contents/Info.plist", feedPlist("not even an address"));
    folder.writeFile("Empty.app/Contents/Info.plist", feedPlist(""));
    folder.writeFile("Number.app/Contents/Info.plist", feedPlist(PlistValue(7)));
    folder.writeFile("Broken.app/Contents/Info.plist", "garbage");
    folder.writeFile("None.app/Contents/Info.plist", plist(PlistValue::Dictionary {{"CFBundleIdentifier", "a.b"}}));
    EXPECT_TRUE(AppsUpdateParsing::hasFeed(folder / "Text.app"));
    EXPECT_FALSE(AppsUpdateParsing::hasFeed(folder / "Empty.app"));
    EXPECT_FALSE(AppsUpdateParsing::hasFeed(folder / "Number.app"));
    // Unreadable or missing metadata becomes a plain false here, because this probe has no way to
    // pass on the error.
    EXPECT_FALSE(AppsUpdateParsing::hasFeed(folder / "Broken.app"));
    EXPECT_FALSE(AppsUpdateParsing::hasFeed(folder / "None.app"));
    EXPECT_FALSE(AppsUpdateParsing::hasFeed(folder / "Missing.app"));
}

} // namespace
} // namespace quarnvel::test
