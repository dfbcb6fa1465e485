#pragma once

#include "foundation/Date.h"

#include <memory>
#include <optional>
#include <string>

namespace quarnvel {

// Calendar weeks as the user's calendar counts them (its first weekday, its time zone).
class WeekCalendar {
public:
    virtual ~WeekCalendar() = default;
    // Start of the week that contains date, or nothing when the calendar cannot tell.
    [[nodiscard]] virtual std::optional<Date> startOfWeek(Date date) const = 0;
    // date moved by a number of weeks, or nothing when the calendar cannot compute it.
    [[nodiscard]] virtual std::optional<Date> addingWeeks(Date date, int weeks) const = 0;

    // The calendar of the given locale and time zone ("en_US", "Europe/Berlin").
    [[nodiscard]] static std::unique_ptr<WeekCalendar> forLocale(
        const std::string &locale, const std::string &timeZone);
    // The user's own locale and time zone.
    [[nodiscard]] static std::unique_ptr<WeekCalendar> current();
};

} // namespace quarnvel
