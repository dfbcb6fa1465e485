#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

using Date = std::chrono::system_clock::time_point;
// Injected wherever behaviour depends on the time of day.
using Clock = std::function<Date()>;

[[nodiscard]] Date systemNow();

// "2026-03-01T09:30:00Z": UTC, whole seconds (a fraction is dropped).
[[nodiscard]] std::string iso8601(Date date);
// Accepts exactly the form iso8601 writes; a fraction, another zone or a date the
// clock cannot hold (before 1678 or after 2262) is refused.
[[nodiscard]] std::optional<Date> parseIso8601(std::string_view text);

// Seconds since 2001-01-01 00:00:00 UTC, the reference date of property lists and journals.
[[nodiscard]] double secondsSince2001(Date date);
// Nothing for a value the clock cannot represent (not finite, before 1678 or after 2262).
[[nodiscard]] std::optional<Date> dateFromSecondsSince2001(double seconds);

// Seconds since 1970 with the fraction.
[[nodiscard]] double secondsSince1970(Date date);
// Whole seconds since 1970 as a date; a time beyond what the clock holds (file systems allow
// dates past 2262) becomes the clock's nearest end instead of wrapping.
[[nodiscard]] Date dateFromSecondsSince1970(std::int64_t seconds);
// A file time, whole seconds since 1970 and nanoseconds after them, saturating the same way.
[[nodiscard]] Date dateFromFileTime(std::int64_t seconds, std::int64_t nanoseconds);

} // namespace quarnvel
