#pragma once

#include "foundation/Date.h"

#include <memory>
#include <string>

namespace quarnvel {

// Dates as the user's language writes them: relative ("yesterday", "2 hours ago"),
// abbreviated ("Mar 1, 2026"), with a short time, the time alone, and as day and short month.
class DateTexts {
public:
    // locale as "en_US"; timeZone as "Europe/Berlin".
    DateTexts(const std::string &locale, const std::string &timeZone);
    // The user's own locale and time zone.
    [[nodiscard]] static DateTexts current();
    ~DateTexts();
    DateTexts(DateTexts &&) noexcept;
    DateTexts &operator=(DateTexts &&) noexcept;

    // date relative to now, in the largest unit that is at least one, with named forms.
    [[nodiscard]] std::string relative(Date date, Date now) const;
    [[nodiscard]] std::string abbreviated(Date date) const;
    [[nodiscard]] std::string abbreviatedWithTime(Date date) const;
    // The time alone, hours and minutes in the locale's short form ("3:07 PM", "15:07").
    [[nodiscard]] std::string shortTime(Date date) const;
    // Day number and abbreviated month in the locale's order.
    [[nodiscard]] std::string dayAndMonth(Date date) const;

private:
    struct Formats;
    std::unique_ptr<Formats> m_formats;
};

} // namespace quarnvel
