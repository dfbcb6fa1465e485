/*
 * Pins the limits of the Date clock, which counts nanoseconds from 1970 in 64 bits and so reaches
 * from September 1677 to April 2262. A value outside that span is treated in two ways: ISO 8601
 * text and seconds since 2001 give an empty optional, while file times stop at Date::min() or
 * Date::max(). Values inside it are converted back or compared with a known date.
 */
#include "foundation/Date.h"

#include <gtest/gtest.h>

#include <limits>

namespace quarnvel {
namespace {

TEST(Date, Iso8601AcceptsOnlyWholeSecondsInUtc)
{
    struct Case {
        const char *text;
        bool accepted;
    };
    // February 29 passes in 2024, a leap year, and fails in 2026. The clock starts and ends
    // partway through 1677 and 2262, so January 1 lies outside it in the first and inside it in
    // the second.
    const Case cases[] = {
        {"2026-03-01T09:30:00Z", true},
        {"2024-02-29T23:59:59Z", true},
        {"2026-03-01T09:30:00.5Z", false},
        {"2026-03-01T09:30:00+00:00", false},
        {"2026-03-01 09:30:00Z", false},
        {"2026-02-29T00:00:00Z", false},
        {"2026-03-01T24:00:00Z", false},
        {"2026-3-01T09:30:00Z", false},
        {"1700-01-01T00:00:00Z", true},
        {"2262-01-01T00:00:00Z", true},
        {"1000-01-01T00:00:00Z", false},
        {"1677-01-01T00:00:00Z", false},
        {"2263-01-01T00:00:00Z", false},
        {"9999-12-31T23:59:59Z", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const auto date = parseIso8601(c.text);
        EXPECT_EQ(date.has_value(), c.accepted) << c.text;
        if (date) {
            EXPECT_EQ(iso8601(*date), c.text);
        }
    }
    EXPECT_EQ(iso8601(*parseIso8601("2026-03-01T09:30:00Z") + std::chrono::milliseconds(999)), "2026-03-01T09:30:00Z");
    // Formatting rounds down, not toward zero: a millisecond before 1970 belongs to second
    // 23:59:59, where truncation would print 1970-01-01T00:00:00Z.
    EXPECT_EQ(iso8601(Date {} - std::chrono::milliseconds(1)), "1969-12-31T23:59:59Z");
}

TEST(Date, SecondsSince2001SurviveTheRoundTrip)
{
    // -1e10 lies near the clock's start, where taking the epoch off in nanoseconds overflowed.
    for (const double seconds : {0.0, 794000000.25, -12.5, 1.0e9 + 0.125, -1.0e10})
        EXPECT_EQ(secondsSince2001(*dateFromSecondsSince2001(seconds)), seconds);
    EXPECT_EQ(iso8601(*dateFromSecondsSince2001(0)), "2001-01-01T00:00:00Z");
    EXPECT_FALSE(dateFromSecondsSince2001(1e300));
    // Beyond the clock's range in either direction (2286 used to wrap around to 1701).
    for (const double outside : {9.0e9, -1.1e10, 1.0e11})
        EXPECT_FALSE(dateFromSecondsSince2001(outside)) << outside;
    EXPECT_EQ(iso8601(*dateFromSecondsSince2001(-9.0e9)), "1715-10-21T08:00:00Z");
    // 2001 begins 978,307,200 seconds after 1970, so this is 8,978,307,200 on the clock, below its
    // last whole second 9,223,372,036; 9.0e9 gives 9,978,307,200 and is refused.
    EXPECT_EQ(iso8601(*dateFromSecondsSince2001(8.0e9)), "2254-07-06T14:13:20Z");
}

TEST(Date, FileTimesBeyondTheClockStopAtItsEnds)
{
    struct Case {
        std::int64_t seconds;
        Date expected;
    };
    const Case cases[] = {
        {0, Date {}},
        {1'700'000'000, Date {std::chrono::seconds {1'700'000'000}}},
        {-1, Date {std::chrono::seconds {-1}}},
        {13'569'465'600, Date::max()}, // 2400-01-01, which ext4 can store
        {std::numeric_limits<std::int64_t>::max(), Date::max()},
        {std::numeric_limits<std::int64_t>::min(), Date::min()},
    };
    for (const Case &c : cases)
        EXPECT_EQ(dateFromSecondsSince1970(c.seconds), c.expected) << c.seconds;

    // With nanoseconds: the fraction is kept inside the clock and cannot carry a date past its ends.
    const std::int64_t lastSecond = Date::max().time_since_epoch().count() / 1'000'000'000;
    struct Fine {
        std::int64_t seconds;
        std::int64_t nanoseconds;
        Date expected;
    };
    // Nanoseconds are added to the second, also before 1970: -1 s plus 999,999,999 ns is -1 ns.
    // Date::max() lies 854,775,807 ns into lastSecond, so 999,999,999 there passes the end
    // although the second itself fits.
    const Fine fine[] = {
        {1'700'000'000, 5, Date {std::chrono::seconds {1'700'000'000} + std::chrono::nanoseconds {5}}},
        {-1, 999'999'999, Date {std::chrono::nanoseconds {-1}}},
        {11'000'000'000, 123, Date::max()}, // 2318, judged old when it wrapped
        {lastSecond, 999'999'999, Date::max()},
        {-lastSecond - 1, -999'999'999, Date::min()},
        {std::numeric_limits<std::int64_t>::min(), 0, Date::min()},
    };
    for (const Fine &c : fine)
        EXPECT_EQ(dateFromFileTime(c.seconds, c.nanoseconds), c.expected) << c.seconds << " " << c.nanoseconds;
}

} // namespace
} // namespace quarnvel
