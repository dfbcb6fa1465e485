/*
 * Checks the values that describe system folders and their cleanup: where each source lives, which
 * items belong to it, and how snapshots, requests and receipts pass through JSON. The helpers
 * build one valid snapshot, and the tests either send it to text and back or change a single
 * detail and expect a refusal. Reading takes two steps, parsing the text and then decoding the
 * object, and either one may refuse. The last test covers the size and equality rules that the
 * round trips rely on.
 */
#include "clean/engine/CleanItem.h"
#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/system/CleanSystemSnapshot.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

namespace quarnvel {
namespace {

using Source = CleanSystemSourceID;
// This is 2^64 - 8, beyond the signed 64-bit range, and a double would round it to 2^64. Any
// detour through either type would therefore change it.
constexpr std::uint64_t hugeDevice = std::numeric_limits<std::uint64_t>::max() - 7;
// 2^63 + 12,345 also exceeds the signed range, and doubles of this size are 2,048 apart, so the
// low digits would be lost.
constexpr std::uint64_t hugeInode = (std::uint64_t {1} << 63) + 12'345;

CleanSystemConfiguration production()
{
    return {0, {}, 1'000'000, 64, std::nullopt};
}

// Takes the identity and the URL separately, so that a case can make the two disagree.
CleanItem itemFor(const std::string &id, const std::string &url, CleanCategory category = CleanCategory::systemData)
{
    CleanItem item;
    item.id = id;
    item.url = url;
    item.category = category;
    return item;
}

// Gives related fields different values, such as a logical size ten bytes below the allocated one
// and two distinct times, so that fields exchanged on the way through JSON would be noticed.
FileRecord record(std::string path, std::uint64_t inode, std::int64_t allocated)
{
    FileRecord value;
    value.path = std::move(path);
    value.device = hugeDevice;
    value.inode = inode;
    value.mode = S_IFREG | 0640;
    value.linkCount = 2;
    value.logicalBytes = allocated - 10;
    value.allocatedBytes = allocated;
    value.modificationSeconds = 1'700'000'000;
    value.modificationNanoseconds = 123'456'789;
    value.changeSeconds = 1'700'000'001;
    value.changeNanoseconds = 1;
    value.ownerUID = 0;
    value.groupID = 4;
    return value;
}

// Both eligible records carry the same device and inode, which makes them two names of one file;
// the size test depends on that. The root record starts as a regular file and gets a folder's mode
// afterwards.
CleanSystemSnapshot snapshot()
{
    CleanSystemSnapshot value;
    value.source = Source::systemLogs;
    value.root = "/var/log";
    value.rootRecord = record("", 2, 4096);
    value.rootRecord->mode = S_IFDIR | 0755;
    value.wholeRootAllocatedBytes = 12'288;
    value.wholeRootLogicalBytes = 9000;
    value.wholeRootSizeIsComplete = true;
    value.eligibleRecords = {record("a.log", hugeInode, 4096), record("b/c.log", hugeInode, 4096)};
    return value;
}

TEST(CleanSystemModel, SourcesLiveAtTheirLinuxFoldersOrBelowAFixtureRoot)
{
    const CleanSystemConfiguration fixed = production();
    EXPECT_EQ(fixed.url(Source::systemLogs), "/var/log");
    EXPECT_EQ(fixed.url(Source::unifiedLogs), "/var/log/journal");
    EXPECT_EQ(fixed.url(Source::diagnosticPipeline), "/var/lib/systemd/coredump");
    CleanSystemConfiguration fixture = fixed;
    // The trailing slash is deliberate: the joined path in the next line must still have a single
    // slash there.
    fixture.fixtureRoot = "/tmp/QuarnvelCleanSystemFixture-x/";
    EXPECT_EQ(fixture.url(Source::unifiedLogs), "/tmp/QuarnvelCleanSystemFixture-x/var/log/journal");

    struct Case {
        const char *name;
        CleanItem item;
        std::optional<Source> expected;
    };
    // An item maps to a source when category, identity and URL all fit. Most refused rows break
    // one of these and keep the others, so a check that ignored one would be caught.
    const Case cases[] = {
        {"production logs", itemFor("systemData:/var/log", "/var/log"), Source::systemLogs},
        {"the journal", itemFor("systemData:/var/log/journal", "/var/log/journal"), Source::unifiedLogs},
        {"another category", itemFor("systemData:/var/log", "/var/log", CleanCategory::appCachesAndLogs), {}},
        {"a sub-folder's URL", itemFor("systemData:/var/log", "/var/log/apt"), {}},
        {"identity with a trailing slash", itemFor("systemData:/var/log/", "/var/log"), {}},
        {"a macOS folder", itemFor("systemData:/private/var/log", "/private/var/log"), {}},
        {"a fixture item",
            itemFor(
                "systemData:/tmp/QuarnvelCleanSystemFixture-x/var/log", "/tmp/QuarnvelCleanSystemFixture-x/var/log"),
            {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fixed.source(c.item), c.expected) << c.name;
    // Uses the last row by its index, so new rows belong after it. The item refused under the
    // production configuration is accepted once the configuration has the matching fixture root.
    EXPECT_EQ(fixture.source(cases[6].item), Source::systemLogs);
}

TEST(CleanSystemModel, SnapshotJsonRoundTripsExactlyWithSortedKeys)
{
    CleanSystemSnapshot value = snapshot();
    value.issues = {{"/var/log", "private: Permission denied", 13}};
    value.heldOpenPaths = {"b/c.log"};
    const std::string text = value.toJson().dump();
    // Searches for the full decimal digits, which rules out a rounded or exponent form in the
    // text.
    EXPECT_NE(text.find(std::to_string(hugeDevice)), std::string::npos);
    EXPECT_NE(text.find(std::to_string(hugeInode)), std::string::npos);
    // The root is held as a plain path without a final slash but written as a file URL with one.
    // Decoding has to undo both, or the comparison below would fail.
    EXPECT_NE(text.find("\"root\":\"file:///var/log/\""), std::string::npos) << text;
    const std::vector<std::string> keys {"eligibleRecords", "heldOpenPaths", "issues", "root", "rootRecord", "source",
        "wholeRootAllocatedBytes", "wholeRootLogicalBytes", "wholeRootSizeIsComplete"};
    // Zero works as a start because the opening brace occupies that position, so the first key is
    // found at 1 and already counts as later.
    std::size_t previous = 0;
    for (const std::string &key : keys) {
        const std::size_t at = text.find("\"" + key + "\":");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, previous) << key << " is out of order";
        previous = at;
    }

    const auto parsed = parseCleanSystemJson(text);
    ASSERT_TRUE(parsed);
    const auto decoded = CleanSystemSnapshot::fromJson(*parsed);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, value);
    EXPECT_EQ(decoded->eligibleRecords[0].device, hugeDevice);
    EXPECT_EQ(decoded->eligibleRecords[0].inode, hugeInode);
    // Checked on its own because equality of snapshots ignores this code, as the last test shows;
    // the comparison above would not notice its loss.
    EXPECT_EQ(decoded->issues[0].posixCode, 13);

    value.rootRecord.reset();
    // An absent root record leaves its key out instead of writing null, although the reader
    // accepts both forms.
    EXPECT_FALSE(value.toJson().contains("rootRecord"));
    const auto withoutRoot = CleanSystemSnapshot::fromJson(value.toJson());
    ASSERT_TRUE(withoutRoot);
    EXPECT_FALSE(withoutRoot->rootRecord);
    nlohmann::json nullRoot = value.toJson();
    nullRoot["rootRecord"] = nullptr;
    const auto withNullRoot = CleanSystemSnapshot::fromJson(nullRoot);
    ASSERT_TRUE(withNullRoot) << "a null root record counts as absent";
    EXPECT_EQ(*withNullRoot, value);

    nlohmann::json withoutHeld = value.toJson();
    withoutHeld.erase("heldOpenPaths");
    const auto nothingHeld = CleanSystemSnapshot::fromJson(withoutHeld);
    ASSERT_TRUE(nothingHeld) << "absent where nothing was held open";
    EXPECT_TRUE(nothingHeld->heldOpenPaths.empty());

    const CleanSystemRemovalRequest request {Source::systemLogs, snapshot()};
    EXPECT_EQ(CleanSystemRemovalRequest::fromJson(*parseCleanSystemJson(request.toJson().dump())), request);
    const CleanSystemMutationReceipt receipt {CleanRemovalStatus::removed, 8192, 2, "Removed."};
    EXPECT_EQ(CleanSystemMutationReceipt::fromJson(*parseCleanSystemJson(receipt.toJson().dump())), receipt);
}

TEST(CleanSystemModel, MalformedRecordsAreRefused)
{
    const std::string good = snapshot().toJson().dump();
    // Starts from a fresh object on each call, so every edited row has its own single defect.
    const auto edited = [&](auto change) {
        nlohmann::json object = snapshot().toJson();
        change(object);
        return object.dump();
    };
    struct Case {
        const char *name;
        std::string text;
    };
    // The first row loses its closing brace. The second drops the opening one and puts a new start
    // with an extra "source" in front, so the key occurs twice with the same value and is still
    // refused.
    const Case snapshots[] = {
        {"not JSON", good.substr(0, good.size() - 1)},
        {"a repeated key", "{\"source\":\"systemLogs\"," + good.substr(1)},
        {"an empty issue",
            edited([](nlohmann::json &o) { o["issues"] = nlohmann::json::array({nlohmann::json::object()}); })},
        {"no source", edited([](nlohmann::json &o) { o.erase("source"); })},
        {"a source without a Linux folder", edited([](nlohmann::json &o) { o["source"] = "simulatorCaches"; })},
        {"a source by another case", edited([](nlohmann::json &o) { o["source"] = "SystemLogs"; })},
        {"a root that is no URL", edited([](nlohmann::json &o) { o["root"] = "/var/log"; })},
        {"sizes as text", edited([](nlohmann::json &o) { o["wholeRootAllocatedBytes"] = "12288"; })},
        {"a size past 64 bits", edited([](nlohmann::json &o) { o["wholeRootLogicalBytes"] = hugeDevice; })},
        {"completeness as a number", edited([](nlohmann::json &o) { o["wholeRootSizeIsComplete"] = 1; })},
        {"records as an object", edited([](nlohmann::json &o) { o["eligibleRecords"] = nlohmann::json::object(); })},
        {"a record without its inode", edited([](nlohmann::json &o) { o["eligibleRecords"][0].erase("inode"); })},
        {"a negative inode", edited([](nlohmann::json &o) { o["eligibleRecords"][0]["inode"] = -1; })},
        {"a fractional device", edited([](nlohmann::json &o) { o["rootRecord"]["device"] = 1.5; })},
        {"a held path that is no text",
            edited([](nlohmann::json &o) { o["heldOpenPaths"] = nlohmann::json::array({7}); })},
        {"an issue without a message", edited([](nlohmann::json &o) {
             o["issues"] = nlohmann::json::array({{{"path", "/var/log"}}});
         })},
    };
    for (const Case &c : snapshots) {
        // Either step may refuse the text. The && keeps a failed parse from being dereferenced.
        const auto parsed = parseCleanSystemJson(c.text);
        EXPECT_FALSE(parsed && CleanSystemSnapshot::fromJson(*parsed)) << c.name;
    }
    // A repeated key inside an issue, written out since an object cannot hold one.
    std::string repeated = good;
    // The replaced text, "issues":[] with its quotes, is 11 characters long: 8 + 1 + 2.
    repeated.replace(
        repeated.find("\"issues\":[]"), 11, R"("issues":[{"message":"a","path":"/var/log","message":"b"}])");
    EXPECT_FALSE(parseCleanSystemJson(repeated));

    // In order: an unknown status, a missing entry count, a message that is a number, and a
    // repeated status key.
    const std::string receipts[] = {
        R"({"status":"deleted","removedAllocatedBytes":0,"removedEntries":0,"message":""})",
        R"({"status":"removed","removedAllocatedBytes":0,"message":""})",
        R"({"status":"removed","removedAllocatedBytes":0,"removedEntries":0,"message":7})",
        R"({"status":"removed","removedAllocatedBytes":0,"removedEntries":0,"message":"","status":"failed"})",
    };
    for (const std::string &text : receipts) {
        const auto parsed = parseCleanSystemJson(text);
        EXPECT_FALSE(parsed && CleanSystemMutationReceipt::fromJson(*parsed)) << text;
    }
    const auto request = parseCleanSystemJson(R"({"source":"logSupportFiles","expected":)" + good + "}");
    // The text has to parse, so that the refusal in the next line is known to come from decoding
    // the request.
    ASSERT_TRUE(request);
    EXPECT_FALSE(CleanSystemRemovalRequest::fromJson(*request));
}

TEST(CleanSystemModel, HardLinksCountOnceAndIssuesCompareByPathAndMessage)
{
    CleanSystemSnapshot value = snapshot();
    EXPECT_EQ(value.removableAllocatedBytes(), 4096) << "two names of one file";
    // With different inodes the records are two files, and 4,096 + 4,096 gives 8,192.
    value.eligibleRecords[1].inode += 1;
    EXPECT_EQ(value.removableAllocatedBytes(), 8192);
    value.heldOpenPaths = {"b/c.log"};
    EXPECT_EQ(value.removableAllocatedBytes(), 4096) << "a file the removal keeps frees nothing";
    value.heldOpenPaths.clear();
    value.eligibleRecords.clear();
    EXPECT_EQ(value.removableAllocatedBytes(), 0);

    CleanSystemSnapshot a = snapshot();
    CleanSystemSnapshot b = snapshot();
    a.issues = {{"/var/log", "x: Permission denied", 13}};
    // Differs from the other issue in the error code alone, and the snapshots must still be equal;
    // changing the message then makes them differ.
    b.issues = {{"/var/log", "x: Permission denied", std::nullopt}};
    EXPECT_EQ(a, b);
    b.issues[0].message = "y: Permission denied";
    EXPECT_NE(a, b);
}

} // namespace
} // namespace quarnvel
