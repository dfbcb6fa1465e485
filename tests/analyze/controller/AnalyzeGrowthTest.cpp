/*
 * Compares pairs of hand-built scan results and checks the growth reported between them, then the
 * text made from a byte difference. The scan helper fixes one folder and takes its time in
 * seconds, so a case varies time and entries, or overwrites the location. Lower-bound entries
 * stand on one side of a pair to show that an inexact size yields no difference.
 */
#include "analyze/controller/AnalyzeGrowth.h"
#include "AnalyzeControllerFixture.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

AnalyzeScanResult scanAt(double seconds, std::vector<AnalyzeEntry> entries)
{
    AnalyzeScanResult result;
    result.location = AnalyzeLocation::folder(FileUrl::directory("/r"));
    result.scannedAt = Date {} + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    result.entries = std::move(entries);
    return result;
}

AnalyzeEntry lowerBound(const std::string &path, std::int64_t bytes)
{
    AnalyzeEntry entry = measuredEntry(path, bytes);
    entry.measurement.isLowerBound = true;
    return entry;
}

TEST(AnalyzeGrowthTest, Deltas)
{
    // 599 seconds apart gives no comparison; 600 gives one, even with two empty scans.
    EXPECT_FALSE(AnalyzeGrowth::between(scanAt(0, {}), scanAt(599, {})));
    const auto unchanged = AnalyzeGrowth::between(scanAt(0, {}), scanAt(600, {}));
    ASSERT_TRUE(unchanged);
    EXPECT_EQ(unchanged->total, 0);
    EXPECT_TRUE(unchanged->changes.empty());
    AnalyzeScanResult elsewhere = scanAt(1000, {});
    elsewhere.location = AnalyzeLocation::wholeDisk();
    EXPECT_FALSE(AnalyzeGrowth::between(scanAt(0, {}), elsewhere));

    const auto growth = AnalyzeGrowth::between(
        scanAt(0,
            {measuredEntry("/r/grew", 1'000), measuredEntry("/r/shrank", 300'000'000),
                lowerBound("/r/was-bound", 5), measuredEntry("/r/gone", 40), lowerBound("/r/gone-bound", 70)}),
        scanAt(700,
            {measuredEntry("/r/grew", 100'000'999), measuredEntry("/r/shrank", 200'000'000),
                measuredEntry("/r/was-bound", 9'000), measuredEntry("/r/new", 3)}));
    ASSERT_TRUE(growth);
    EXPECT_EQ(growth->since, scanAt(0, {}).scannedAt);
    // /r/grew gains 99'999'999, too little to be listed but still part of the total; /r/shrank
    // loses exactly 100'000'000 and is listed. The two lower-bound paths add nothing, so the total
    // is -38.
    EXPECT_EQ(growth->changes, (std::map<std::string, std::int64_t> {{"/r/shrank", -100'000'000}}));
    EXPECT_EQ(growth->total, 99'999'999 - 100'000'000 + 3 - 40);
}

TEST(AnalyzeGrowthTest, Labels)
{
    EXPECT_TRUE(AnalyzeGrowth::label(-2'000'000).startsWith(QChar(0x2212)));
    EXPECT_TRUE(AnalyzeGrowth::label(0).startsWith(QLatin1Char('+')));
    EXPECT_EQ(AnalyzeGrowth::label(-2'000'000).mid(1), AnalyzeGrowth::label(2'000'000).mid(1));
}

} // namespace
} // namespace quarnvel::test
