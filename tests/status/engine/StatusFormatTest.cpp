/*
 * Checks how raw figures become short display texts: sizes, transfer rates, power and uptime.
 * Where a figure has a unit of its own, the number and the unit come back as a pair. The tables
 * concentrate on rounding edges and on missing or impossible input.
 */
#include "status/engine/StatusFormat.h"

#include <cmath>
#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(StatusFormat, FiguresAsText)
{
    EXPECT_EQ(StatusFormat::memorySize(17'179'869'184), "16 GiB");
    // Half a GiB rounds up to 1.
    EXPECT_EQ(StatusFormat::memorySize(536'870'912), "1 GiB");
    EXPECT_EQ(StatusFormat::memorySize(0), "0 GiB");

    using Pair = std::pair<std::string, std::string>;
    // Units are decimal, with one decimal place below 100 and none from there on. The unit is
    // chosen before rounding, so a byte short of 1 TB reads 1000 GB. Negative sizes count as 0.
    const std::pair<std::int64_t, Pair> gigabytes[] = {{245'000'000'000, {"245", "GB"}},
        {1'500'000'000'000, {"1.5", "TB"}}, {99'940'000'000, {"99.9", "GB"}}, {100'000'000'000, {"100", "GB"}},
        {999'999'999'999, {"1000", "GB"}}, {-5, {"0.0", "GB"}}};
    for (const auto &[bytes, expected] : gigabytes)
        EXPECT_EQ(StatusFormat::gigabytes(bytes), expected) << bytes;

    const std::pair<std::optional<double>, Pair> rates[] = {{999, {"<1", "KB/s"}}, {999'499, {"999", "KB/s"}},
        {999'999, {"1000", "KB/s"}}, {1'000'000, {"1.0", "MB/s"}}, {2'500'000, {"2.5", "MB/s"}},
        {std::nullopt, {"—", ""}}};
    for (const auto &[rate, expected] : rates)
        EXPECT_EQ(StatusFormat::rate(rate), expected) << rate.value_or(-1);

    // Watts become whole milliwatts: 0.3456 is 345.6 and rounds to 346, 0.0005 is 0.5 and rounds
    // to 1.
    const std::pair<double, const char *> watts[] = {{0.3456, "346"}, {-1, "0"}, {std::nan(""), "0"}, {0.0005, "1"}};
    for (const auto &[value, expected] : watts)
        EXPECT_EQ(StatusFormat::milliwatts(value), expected) << value;
}

TEST(StatusFormat, UptimeInHoursOrDays)
{
    // A fixed locale and time zone keep the start day the same on every machine.
    const DateTexts dates("en_GB", "UTC");
    const auto since = std::chrono::system_clock::time_point(std::chrono::seconds(1'709'596'800)); // 5 Mar 2024
    using std::chrono::hours;
    using std::chrono::minutes;
    // Hours are counted up to 47, then whole days rounded down, so 50 hours is 2 days. A clock set
    // back before the start reads as under an hour.
    const std::pair<std::chrono::system_clock::duration, const char *> cases[] = {
        {minutes(30), "up under an hour · started 5 Mar"},
        {hours(1), "up 1 hour · started 5 Mar"},
        {hours(47), "up 47 hours · started 5 Mar"},
        {hours(48), "up 2 days · started 5 Mar"},
        {hours(50), "up 2 days · started 5 Mar"},
        {-hours(5), "up under an hour · started 5 Mar"},
    };
    for (const auto &[elapsed, expected] : cases)
        EXPECT_EQ(StatusFormat::uptime(since, since + elapsed, dates), expected);
    EXPECT_EQ(StatusFormat::uptime(std::nullopt, since, dates), std::nullopt);
}

} // namespace
} // namespace quarnvel
