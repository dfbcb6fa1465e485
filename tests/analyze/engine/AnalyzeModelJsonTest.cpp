#include "analyze/engine/AnalyzeModelJson.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace quarnvel::test {
namespace {

using nlohmann::json;

AnalyzeEntry bareEntry()
{
    AnalyzeEntry entry;
    entry.id = "/home/test/a b";
    entry.url = FileUrl::file("/home/test/a b");
    entry.name = "a b";
    entry.measurement
        = {std::nullopt, std::nullopt, 0, AnalyzeSizeBasis::allocated, AnalyzeSizeStatus::incomplete, true};
    entry.unreadable = true;
    return entry;
}

TEST(AnalyzeModelJsonTest, EntryRoundTripsAndLeavesOutAbsentFields)
{
    AnalyzeEntry entry = bareEntry();
    const json encoded = toJson(entry);
    for (const char *key : {"modifiedAt", "fingerprint"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    for (const char *key : {"logicalBytes", "allocatedBytes"})
        EXPECT_FALSE(encoded["measurement"].contains(key)) << key;
    EXPECT_EQ(encoded["url"], "file:///home/test/a%20b");
    EXPECT_EQ(analyzeFromJson<AnalyzeEntry>(json::parse(encoded.dump())), entry);

    entry.modifiedAt = *dateFromSecondsSince2001(12.5);
    entry.measurement.logicalBytes = 10;
    entry.fingerprint = CleanFileRecord {};
    entry.fingerprint->inode = 7;
    EXPECT_EQ(analyzeFromJson<AnalyzeEntry>(json::parse(toJson(entry).dump())), entry);
    AnalyzeEntry other = entry;
    other.fingerprint->inode = 8;
    EXPECT_NE(other, entry);
}

TEST(AnalyzeModelJsonTest, NamesThatAreNotUtf8KeepEveryByte)
{
    AnalyzeEntry entry = bareEntry();
    entry.id = "/home/test/caf\xE9 50%";
    entry.url = FileUrl::file(entry.id);
    entry.name = "caf\xE9 50%";
    const json encoded = toJson(entry);
    EXPECT_EQ(encoded["name"], "caf\xEF\xBF\xBD 50%"); // the display text
    EXPECT_EQ(analyzeFromJson<AnalyzeEntry>(json::parse(encoded.dump())), entry);

    const AnalyzeScanIssue issue {"/x/\xFF", AnalyzeIssueKind::budget, "Couldn't read \xFF", std::nullopt};
    const auto decoded = analyzeFromJson<AnalyzeScanIssue>(json::parse(toJson(issue).dump()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->path, issue.path);

    json damaged = encoded;
    damaged["nameEncoded"] = "caf%E";
    EXPECT_FALSE(analyzeFromJson<AnalyzeEntry>(damaged));
}

TEST(AnalyzeModelJsonTest, Locations)
{
    struct Case {
        const char *text;
        std::optional<AnalyzeLocation> location;
    };
    const Case cases[] = {
        {R"({"wholeDisk":{}})", AnalyzeLocation::wholeDisk()},
        {R"({"wholeDisk":{"x":1}})", AnalyzeLocation::wholeDisk()},
        {R"({})", std::nullopt},
        {R"({"wholeDisk":{},"folder":{"_0":"file:///a"}})", std::nullopt},
        {R"({"folder":{"_0":"file:///a/"},"extra":1})", AnalyzeLocation::folder(FileUrl::directory("/a"))},
        {R"({"folder":{"_0":"file:///a"}})", AnalyzeLocation::folder(FileUrl::file("/a"))},
        {R"({"folder":{}})", std::nullopt},
        {R"({"folder":{"_0":"https://example.invalid/a"}})", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(analyzeFromJson<AnalyzeLocation>(json::parse(c.text)), c.location) << c.text;
    EXPECT_NE(AnalyzeLocation::folder(FileUrl::directory("/a")), AnalyzeLocation::folder(FileUrl::file("/a")));
}

TEST(AnalyzeModelJsonTest, ResultsAndTheirRequiredKeys)
{
    AnalyzeScanResult scan;
    scan.id = Uuid::random();
    scan.location = AnalyzeLocation::folder(FileUrl::directory("/home/test"));
    scan.entries = {bareEntry()};
    scan.issues = {{"/x", AnalyzeIssueKind::budget, "m", AnalyzeBudgetReason::depth}};
    json encoded = toJson(scan);
    EXPECT_EQ(encoded["id"], scan.id.toString());
    EXPECT_FALSE(encoded.contains("volume"));
    const auto decoded = analyzeFromJson<AnalyzeScanResult>(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->volume.has_value());
    EXPECT_EQ(decoded->issues, scan.issues);
    EXPECT_EQ(decoded->entries, scan.entries);

    encoded["entries"][0]["measurement"]["status"] = "Sized";
    EXPECT_FALSE(analyzeFromJson<AnalyzeScanResult>(encoded).has_value());

    AnalyzeLargestFilesResult largest;
    largest.id = scan.id;
    json biggest = toJson(largest);
    EXPECT_TRUE(analyzeFromJson<AnalyzeLargestFilesResult>(biggest).has_value());
    biggest.erase("indexIssues");
    EXPECT_FALSE(analyzeFromJson<AnalyzeLargestFilesResult>(biggest).has_value());

    EXPECT_FALSE(analyzeFromJson<AnalyzeCoverage>(
        json::parse(R"({"isComplete":1,"visitedEntries":1,"skippedPaths":0,"limitReached":false})")));
}

TEST(AnalyzeModelJsonTest, EnumerationTexts)
{
    EXPECT_EQ(fromString<AnalyzeKind>("diskImage"), AnalyzeKind::diskImage);
    EXPECT_EQ(fromString<AnalyzeKind>("disk-image"), std::nullopt);
    EXPECT_EQ(fromString<AnalyzeKind>("DiskImage"), std::nullopt);
    EXPECT_EQ(toString(AnalyzeIssueKind::protected_), "protected");
    EXPECT_EQ(allAnalyzeKinds().back(), AnalyzeKind::incomplete);
}

} // namespace
} // namespace quarnvel::test
