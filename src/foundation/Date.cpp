/*
 * Converts clock times to and from ISO 8601 text, seconds counted from 1970 or 2001, and file
 * times. Both fractional counts come from secondsSince(), which is given the epoch to subtract.
 * Parsed text and seconds since 2001 go through dateFromUnixSeconds(), which refuses what the
 * clock cannot hold, while whole seconds since 1970 and file times saturate at the clock's nearest
 * end.
 */
#include "foundation/Date.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace quarnvel {

namespace {

using namespace std::chrono;

constexpr std::int64_t referenceDateOffset = 978307200; // 2001-01-01 in Unix time

// Does not check the length of text, so the caller must first make sure that position + count
// fits. A sign or a space is refused like any other non-digit.
bool parseDigits(std::string_view text, std::size_t position, std::size_t count, int &value)
{
    value = 0;
    for (std::size_t i = position; i < position + count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Whole seconds and the fraction apart, so that a value such as 794000000.25 survives
// the trip through nanoseconds exactly.
// The epoch is taken off in whole seconds: in nanoseconds a date near the clock's start
// would overflow.
double secondsSince(Date date, std::int64_t epochSeconds)
{
    const std::int64_t ticks = duration_cast<nanoseconds>(date.time_since_epoch()).count();
    std::int64_t whole = ticks / 1'000'000'000;
    std::int64_t fraction = ticks % 1'000'000'000;
    // Division truncates toward zero, so a time before 1970 can leave a negative remainder.
    // Borrowing a second keeps the fraction in 0 to 999999999: -0.25 s gives whole 0 and fraction
    // -250000000, then whole -1 and fraction 750000000.
    if (fraction < 0) {
        fraction += 1'000'000'000;
        --whole;
    }
    return static_cast<double>(whole - epochSeconds) + static_cast<double>(fraction) / 1e9;
}

// The clock counts nanoseconds in 64 bits, so it spans only about 1678 to 2262;
// seconds outside that have no Date.
std::optional<Date> dateFromUnixSeconds(std::int64_t seconds, nanoseconds fraction = {})
{
    // The second left free at each end makes room for the fraction, so the sum below cannot
    // overflow.
    constexpr auto earliest = ceil<std::chrono::seconds>(Date::min().time_since_epoch()).count() + 1;
    constexpr auto latest = floor<std::chrono::seconds>(Date::max().time_since_epoch()).count() - 1;
    if (seconds < earliest || seconds > latest)
        return std::nullopt;
    return Date {duration_cast<system_clock::duration>(std::chrono::seconds {seconds} + fraction)};
}

} // namespace

Date systemNow()
{
    return system_clock::now();
}

std::string iso8601(Date date)
{
    // Rounds down rather than toward zero, so half a second before 1970 is written as
    // 1969-12-31T23:59:59Z.
    const auto seconds = floor<std::chrono::seconds>(date);
    const auto day = floor<days>(seconds);
    const year_month_day ymd {day};
    const hh_mm_ss time {seconds - day};
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02uT%02d:%02d:%02dZ", static_cast<int>(ymd.year()),
        static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return buffer;
}

std::optional<Date> parseIso8601(std::string_view text)
{
    // YYYY-MM-DDTHH:MM:SSZ
    if (text.size() != 20 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':'
        || text[19] != 'Z')
        return std::nullopt;
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    if (!parseDigits(text, 0, 4, y) || !parseDigits(text, 5, 2, mo) || !parseDigits(text, 8, 2, d)
        || !parseDigits(text, 11, 2, h) || !parseDigits(text, 14, 2, mi) || !parseDigits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day ymd {year {y}, month {static_cast<unsigned>(mo)}, day {static_cast<unsigned>(d)}};
    // Refuses days the calendar lacks, such as February 30, and a leap second written as 60.
    if (!ymd.ok() || h > 23 || mi > 59 || s > 59)
        return std::nullopt;
    const sys_seconds when = sys_days {ymd} + hours {h} + minutes {mi} + std::chrono::seconds {s};
    return dateFromUnixSeconds(when.time_since_epoch().count());
}

double secondsSince1970(Date date)
{
    return secondsSince(date, 0);
}

Date dateFromSecondsSince1970(std::int64_t seconds)
{
    constexpr std::int64_t perSecond = system_clock::duration::period::den / system_clock::duration::period::num;
    // Whole seconds that fit the tick count, cut toward zero: with nanosecond ticks the limit is
    // 9223372036, and 9223372037 becomes Date::max().
    constexpr std::int64_t latest = system_clock::duration::max().count() / perSecond;
    constexpr std::int64_t earliest = system_clock::duration::min().count() / perSecond;
    if (seconds > latest)
        return Date::max();
    if (seconds < earliest)
        return Date::min();
    return Date {std::chrono::seconds {seconds}};
}

Date dateFromFileTime(std::int64_t seconds, std::int64_t nanoseconds)
{
    const Date whole = dateFromSecondsSince1970(seconds);
    const auto fraction = std::chrono::duration_cast<system_clock::duration>(std::chrono::nanoseconds(nanoseconds));
    // Compared against the end minus the fraction, which cannot overflow.
    if (fraction.count() > 0 && whole > Date::max() - fraction)
        return Date::max();
    if (fraction.count() < 0 && whole < Date::min() - fraction)
        return Date::min();
    return whole + fraction;
}

double secondsSince2001(Date date)
{
    return secondsSince(date, referenceDateOffset);
}

std::optional<Date> dateFromSecondsSince2001(double seconds)
{
    // Bounds the value before the cast to an integer, which is undefined for a double out of
    // range; dateFromUnixSeconds() then checks the clock's own, narrower range.
    if (!std::isfinite(seconds) || std::fabs(seconds) > 1.0e12)
        return std::nullopt;
    // Rounding down keeps the fraction from being negative: -0.25 becomes whole -1 and 750000000
    // ns.
    const double whole = std::floor(seconds);
    const auto fraction = nanoseconds {std::llround((seconds - whole) * 1e9)};
    return dateFromUnixSeconds(static_cast<std::int64_t>(whole) + referenceDateOffset, fraction);
}

} // namespace quarnvel
