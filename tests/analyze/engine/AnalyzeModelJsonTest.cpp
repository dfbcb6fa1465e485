/*
 * Checks the JSON form of scan entries, issues, locations and results in both directions. Values
 * are encoded with toJson and read back with analyzeFromJson, which gives an empty optional for
 * input it rejects. A second encoder, toJsonText, writes text directly and is held to the exact
 * bytes of toJson followed by dump(). Most cases start from bareEntry, whose optional fields are
 * absent, and add the fields they need.
 */
#include "analyze/engine/AnalyzeModelJson.h"

#include "foundation/JsonTextWriter.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

namespace quarnvel::test {
namespace {

using nlohmann::json;

// Both byte counts, the date and the fingerprint are absent, and the space in the path forces an
// escape in the URL.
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
    // An absent value leaves its key out altogether; a null in its place would fail here.
    for (const char *key : {"modifiedAt", "fingerprint"})
        EXPECT_FALSE(encoded.contains(key)) << key;
    for (const char *key : {"logicalBytes", "allocatedBytes"})
        EXPECT_FALSE(encoded["measurement"].contains(key)) << key;
    EXPECT_EQ(encoded["url"], "file:///home/test/a%20b");
    // Going through dump() and parse() tests the stored text, not just the tree in memory.
    EXPECT_EQ(analyzeFromJson<AnalyzeEntry>(json::parse(encoded.dump())), entry);

    entry.modifiedAt = *dateFromSecondsSince2001(12.5);
    entry.measurement.logicalBytes = 10;
    entry.fingerprint = FileRecord {};
    entry.fingerprint->inode = 7;
    EXPECT_EQ(analyzeFromJson<AnalyzeEntry>(json::parse(toJson(entry).dump())), entry);
    // Shows that equality looks into the fingerprint; otherwise the round trips above could pass
    // with the inode lost.
    AnalyzeEntry other = entry;
    other.fingerprint->inode = 8;
    EXPECT_NE(other, entry);
}

TEST(AnalyzeModelJsonTest, NamesThatAreNotUtf8KeepEveryByte)
{
    AnalyzeEntry entry = bareEntry();
    // A lone 0xE9 is not valid UTF-8, and the bare percent sign must survive the percent-encoded
    // copy of the name.
    entry.id = "/home/test/caf\xE9 50%";
    entry.url = FileUrl::file(entry.id);
    entry.name = "caf\xE9 50%";
    const json encoded = toJson(entry);
    // The readable name has U+FFFD for the bad byte, so the original can't be recovered from it;
    // the exact bytes travel under nameEncoded.
    EXPECT_EQ(encoded["name"], "caf\xEF\xBF\xBD 50%"); // the display text
    EXPECT_EQ(analyzeFromJson<AnalyzeEntry>(json::parse(encoded.dump())), entry);

    const AnalyzeScanIssue issue {"/x/\xFF", AnalyzeIssueKind::budget, "Couldn't read \xFF", std::nullopt};
    const auto decoded = analyzeFromJson<AnalyzeScanIssue>(json::parse(toJson(issue).dump()));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->path, issue.path);

    json damaged = encoded;
    // An escape cut off after one hex digit rejects the entry, rather than falling back to the
    // readable name.
    damaged["nameEncoded"] = "caf%E";
    EXPECT_FALSE(analyzeFromJson<AnalyzeEntry>(damaged));
}

TEST(AnalyzeModelJsonTest, Locations)
{
    struct Case {
        const char *text;
        std::optional<AnalyzeLocation> location;
    };
    // Just one of the known keys must be present: none or both is rejected, while unknown keys,
    // beside it or inside wholeDisk, are ignored. A folder also needs _0 with a file URL.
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
    // The trailing slash is part of the value, so it must survive encoding for a stored location
    // to compare equal.
    EXPECT_NE(AnalyzeLocation::folder(FileUrl::directory("/a")), AnalyzeLocation::folder(FileUrl::file("/a")));
}

TEST(AnalyzeModelJsonTest, ResultsAndTheirRequiredKeys)
{
    AnalyzeScanResult scan;
    scan.id = Uuid::random();
    scan.location = AnalyzeLocation::folder(FileUrl::directory("/home/test"));
    scan.entries = {bareEntry()};
    scan.issues = {{"/x", AnalyzeIssueKind::budget, "m", AnalyzeBudgetReason::depth, 128, ""},
        {"/usr/lib/x", AnalyzeIssueKind::budget, "m", AnalyzeBudgetReason::entries, 666'666, "/usr"}};
    json encoded = toJson(scan);
    EXPECT_EQ(encoded["id"], scan.id.toString());
    EXPECT_FALSE(encoded.contains("volume"));
    const auto decoded = analyzeFromJson<AnalyzeScanResult>(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_FALSE(decoded->volume.has_value());
    EXPECT_EQ(decoded->issues, scan.issues);
    EXPECT_EQ(decoded->entries, scan.entries);

    // Enumeration texts are case-sensitive, and one bad value deep in an entry rejects the whole
    // result.
    encoded["entries"][0]["measurement"]["status"] = "Sized";
    EXPECT_FALSE(analyzeFromJson<AnalyzeScanResult>(encoded).has_value());

    AnalyzeLargestFilesResult largest;
    largest.id = scan.id;
    json biggest = toJson(largest);
    EXPECT_TRUE(analyzeFromJson<AnalyzeLargestFilesResult>(biggest).has_value());
    // An empty list is still written, and its key is required when reading, unlike the absent
    // optionals.
    biggest.erase("indexIssues");
    EXPECT_FALSE(analyzeFromJson<AnalyzeLargestFilesResult>(biggest).has_value());

    // The number 1 is not taken for true.
    EXPECT_FALSE(analyzeFromJson<AnalyzeCoverage>(
        json::parse(R"({"isComplete":1,"visitedEntries":1,"skippedPaths":0,"limitReached":false})")));
}

// Stored caches stay readable only while the text encoder writes the tree encoder's bytes.
TEST(AnalyzeModelJsonTest, TextEncoderWritesTheTreeEncodersBytes)
{
    constexpr auto huge = std::numeric_limits<std::int64_t>::max();
    // The lowest value has no positive counterpart in 64 bits, so a writer that negates it to
    // print the digits would overflow.
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    FileRecord everyField;
    everyField.path = "dir/caf\xE9";
    // This doesn't fit a signed 64-bit integer and must be written as unsigned.
    everyField.device = std::numeric_limits<std::uint64_t>::max();
    everyField.inode = 1;
    everyField.mode = 0100644;
    everyField.modificationSeconds = lowest;
    everyField.changeNanoseconds = 999'999'999;
    everyField.ownerUID = 0;
    everyField.groupID = std::numeric_limits<std::uint32_t>::max();
    everyField.mountID = 42;

    struct Case {
        const char *what;
        std::string name;
        std::optional<double> modifiedAt;
        AnalyzeMeasurement measurement;
        std::optional<FileRecord> fingerprint;
    };
    const AnalyzeMeasurement zero {0, 0, 0, AnalyzeSizeBasis::logical, AnalyzeSizeStatus::sized, false};
    // Each row aims at a place where two encoders can drift apart: digits of large and fractional
    // numbers, fields left out, replaced bytes and escapes. dump() escapes control characters up
    // to 0x1F but by default writes 0x7F and U+2028 unchanged, so the direct writer must do the
    // same.
    const Case cases[] = {
        {"bare", "a b", std::nullopt, bareEntry().measurement, std::nullopt},
        {"zero sizes, a date at 2001", "zero", 0.0, zero, FileRecord {}},
        {"huge sizes", "huge", 12.5, {huge, huge, huge, AnalyzeSizeBasis::allocated, AnalyzeSizeStatus::sized, false},
            everyField},
        {"negative sizes, a date before 2001", "n", -978'307'200.25,
            {lowest, -1, -1, AnalyzeSizeBasis::logical, AnalyzeSizeStatus::incomplete, true}, std::nullopt},
        {"a fractional date", "f", 789'012'345.123456, zero, std::nullopt},
        {"a far date", "far", 9.0e11, zero, std::nullopt},
        {"not UTF-8", "caf\xE9 50%\xFF\xC3", 1.0e-3, zero, everyField},
        {"escapes", "q\"b\\s/\b\f\n\r\t\x01\x1F\x7F", std::nullopt, zero, std::nullopt},
        {"UTF-8", "r\xC3\xA9sum\xC3\xA9 \xF0\x9F\x93\x81 \xE2\x80\xA8", std::nullopt, zero, std::nullopt},
    };
    AnalyzeScanResult scan;
    scan.id = Uuid::random();
    scan.location = AnalyzeLocation::folder(FileUrl::directory("/home/test/caf\xE9 \"x\""));
    scan.scannedAt = *dateFromSecondsSince2001(818'035'200.5);
    for (const Case &c : cases) {
        AnalyzeEntry entry = bareEntry();
        entry.id = "/home/test/" + c.name;
        entry.url = FileUrl::file(entry.id);
        entry.name = c.name;
        // Tying both flags to the fingerprint gets true and false written without a further
        // column.
        entry.isLink = entry.cloudPlaceholderOnly = c.fingerprint.has_value();
        if (c.modifiedAt)
            entry.modifiedAt = *dateFromSecondsSince2001(*c.modifiedAt);
        entry.measurement = c.measurement;
        entry.fingerprint = c.fingerprint;
        // Bytes are compared, not parsed trees, so key order counts: nlohmann::json sorts its
        // keys, and the direct writer has to emit them in that order.
        EXPECT_EQ(toJsonText(entry), toJson(entry).dump()) << c.what;
        // The entries are collected so that the same values are checked again as elements of a
        // list in the full result.
        scan.entries.push_back(entry);
    }
    scan.issues = {{"/x/\xFF", AnalyzeIssueKind::budget, "Couldn't read \xFF\n", AnalyzeBudgetReason::depth},
        {"/y", AnalyzeIssueKind::unreadable, "", std::nullopt},
        {"/caf\xE9/z", AnalyzeIssueKind::budget, "m", AnalyzeBudgetReason::duration, 27.5, "/caf\xE9"}};
    scan.coverage = {false, huge, 0, true};
    EXPECT_EQ(toJsonText(scan), toJson(scan).dump());
    // The volume is checked in three states: absent above, present without purgeableBytes here,
    // and complete below.
    scan.volume = AnalyzeVolumeUsage {huge, 0, 1, std::nullopt};
    EXPECT_EQ(toJsonText(scan), toJson(scan).dump());
    scan.volume->purgeableBytes = 7;
    EXPECT_EQ(toJsonText(scan), toJson(scan).dump());

    AnalyzeLargestFilesResult largest;
    largest.id = scan.id;
    EXPECT_EQ(toJsonText(largest), toJson(largest).dump()) << "empty lists, the whole disk";
    largest.entries = scan.entries;
    largest.indexIssues = scan.issues;
    largest.indexCoverage = AnalyzeMetadataIndexCoverage {AnalyzeIndexAvailability::unavailable, 1, 2, 3, huge};
    EXPECT_EQ(toJsonText(largest), toJson(largest).dump());
    // Fixed text, so a change made to both encoders at once is still noticed.
    EXPECT_EQ(toJsonText(scan.location), R"({"folder":{"_0":"file:///home/test/caf%E9%20%22x%22/"}})");
}

// Where dump() throws on a text that is not UTF-8, the writer fails; elsewhere it writes dump()'s bytes.
TEST(AnalyzeModelJsonTest, TextWriterStringsMatchDump)
{
    // The invalid ones are a stray byte, a sequence cut short, an encoded surrogate, a code point
    // above U+10FFFF and an overlong slash. The explicit length of 8 keeps the text from ending at
    // its NUL.
    const std::string texts[] = {"", "plain", "\xFF", "ok \xC3", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC0\xAF",
        std::string("nul\0byte", 8), "\xE2\x82\xAC\"\\"};
    for (const std::string &text : texts) {
        JsonTextWriter writer;
        writer.value(text);
        std::optional<std::string> dumped;
        // dump() throws by default on invalid UTF-8; dumped then stays empty.
        try {
            dumped = json(text).dump();
        } catch (const json::exception &) {
        }
        EXPECT_EQ(writer.failed(), !dumped.has_value()) << text;
        // After a throw this compares the writer's text with itself and passes, so only failed()
        // counts for such a text.
        EXPECT_EQ(dumped.value_or(writer.text()), writer.text()) << text;
    }
}

TEST(AnalyzeModelJsonTest, EnumerationTexts)
{
    EXPECT_EQ(fromString<AnalyzeKind>("diskImage"), AnalyzeKind::diskImage);
    EXPECT_EQ(fromString<AnalyzeKind>("disk-image"), std::nullopt);
    EXPECT_EQ(fromString<AnalyzeKind>("DiskImage"), std::nullopt);
    // The enumerator has an underscore because protected is a C++ keyword; the stored text goes
    // without it.
    EXPECT_EQ(toString(AnalyzeIssueKind::protected_), "protected");
    EXPECT_EQ(allAnalyzeKinds().back(), AnalyzeKind::incomplete);
}

} // namespace
} // namespace quarnvel::test
