/*
 * Answers week questions through an ICU calendar: where the week holding a date starts, and which
 * moment lies some weeks away. The static factories build a calendar from a locale and a time
 * zone, and IcuWeekCalendar keeps it as a template that each query clones. ICU failures become an
 * empty optional from the queries or a null pointer from the factories, so callers must check
 * both.
 */
#include "foundation/WeekCalendar.h"

#include <unicode/calendar.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

namespace quarnvel {

namespace {

using namespace std::chrono;

// ICU counts time in milliseconds since 1970; anything finer is cut off here.
UDate toUDate(Date date)
{
    return static_cast<UDate>(duration_cast<milliseconds>(date.time_since_epoch()).count());
}

Date fromUDate(UDate value)
{
    return Date {duration_cast<system_clock::duration>(duration<double, std::milli>(value))};
}

class IcuWeekCalendar final : public WeekCalendar {
public:
    explicit IcuWeekCalendar(std::unique_ptr<icu::Calendar> calendar)
        : m_calendar(std::move(calendar))
    {
    }

    std::optional<Date> startOfWeek(Date date) const override
    {
        // Setting the time and adding to it change a calendar, so the work is done on a copy and
        // m_calendar stays as configured.
        std::unique_ptr<icu::Calendar> calendar(m_calendar->clone());
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        if (U_FAILURE(status))
            return std::nullopt;
        const int weekday = calendar->get(UCAL_DAY_OF_WEEK, status);
        if (U_FAILURE(status))
            return std::nullopt;
        // Adding 7 keeps the remainder from going negative. With Sunday as 1 and weeks starting on
        // Monday (2), a Sunday gives (1 - 2 + 7) % 7 = 6 days back.
        const int back = (weekday - calendar->getFirstDayOfWeek(status) + 7) % 7;
        calendar->add(UCAL_DATE, -back, status);
        calendar->set(UCAL_HOUR_OF_DAY, 0);
        calendar->set(UCAL_MINUTE, 0);
        calendar->set(UCAL_SECOND, 0);
        calendar->set(UCAL_MILLISECOND, 0);
        // ICU calls do nothing once status holds a failure, so the check below also covers
        // getFirstDayOfWeek and add.
        const UDate start = calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return fromUDate(start);
    }

    std::optional<Date> addingWeeks(Date date, int weeks) const override
    {
        std::unique_ptr<icu::Calendar> calendar(m_calendar->clone());
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(toUDate(date), status);
        // Moving by a calendar field instead of a fixed number of hours keeps the local time of
        // day across a daylight saving change. Negative weeks go back.
        calendar->add(UCAL_WEEK_OF_YEAR, weeks, status);
        const UDate moved = calendar->getTime(status);
        if (U_FAILURE(status))
            return std::nullopt;
        return fromUDate(moved);
    }

private:
    std::unique_ptr<icu::Calendar> m_calendar;
};

std::unique_ptr<WeekCalendar> make(icu::TimeZone *zone, const icu::Locale &locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // createInstance takes ownership of zone, so it must not be deleted here.
    std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(zone, locale, status));
    if (U_FAILURE(status) || !calendar)
        return nullptr;
    return std::make_unique<IcuWeekCalendar>(std::move(calendar));
}

} // namespace

std::unique_ptr<WeekCalendar> WeekCalendar::forLocale(const std::string &locale, const std::string &timeZone)
{
    return make(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)), icu::Locale(locale.c_str()));
}

std::unique_ptr<WeekCalendar> WeekCalendar::current()
{
    return make(icu::TimeZone::createDefault(), icu::Locale::getDefault());
}

} // namespace quarnvel
