/*
 * Turns dates into text for a given locale and time zone through ICU. The constructor builds the
 * formatters once, and the text methods then only use them. A formatter that ICU cannot build is
 * left null, and the text methods have a fallback for that. The absolute forms go through
 * formatted(), while relative() picks the unit itself and leaves the wording to ICU.
 */
#include "foundation/DateTexts.h"

#include <cmath>
#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace quarnvel {

namespace {

using namespace std::chrono;

// ICU counts time in milliseconds since 1970, as a double.
UDate toUDate(Date date)
{
    return static_cast<UDate>(duration_cast<milliseconds>(date.time_since_epoch()).count());
}

std::string utf8(const icu::UnicodeString &text)
{
    std::string out;
    text.toUTF8String(out);
    return out;
}

// The skeleton names only the fields wanted; the locale's generator decides their order and
// separators. Null when an ICU step fails. The zone is copied into the format, so the caller keeps
// its own.
std::unique_ptr<icu::SimpleDateFormat> formatFor(
    const char *skeleton, const icu::Locale &locale, const icu::TimeZone &zone)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status) || !generator)
        return nullptr;
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto format = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    format->setTimeZone(zone);
    return format;
}

} // namespace

struct DateTexts::Formats {
    std::unique_ptr<icu::SimpleDateFormat> abbreviated;
    std::unique_ptr<icu::SimpleDateFormat> withTime;
    std::unique_ptr<icu::SimpleDateFormat> dayAndMonth;
    std::unique_ptr<icu::SimpleDateFormat> time;
    std::unique_ptr<icu::RelativeDateTimeFormatter> relative;
};

DateTexts::DateTexts(const std::string &locale, const std::string &timeZone)
    : m_formats(std::make_unique<Formats>())
{
    const icu::Locale icuLocale(locale.c_str());
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(timeZone)));
    m_formats->abbreviated = formatFor("yMMMd", icuLocale, *zone);
    // The j in a skeleton stands for the hour in the locale's preferred cycle, 12 or 24 hours.
    m_formats->withTime = formatFor("yMMMdjmm", icuLocale, *zone);
    m_formats->dayAndMonth = formatFor("dMMM", icuLocale, *zone);
    m_formats->time = formatFor("jmm", icuLocale, *zone);
    UErrorCode status = U_ZERO_ERROR;
    m_formats->relative = std::make_unique<icu::RelativeDateTimeFormatter>(
        icuLocale, nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        m_formats->relative.reset();
}

DateTexts DateTexts::current()
{
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    return DateTexts(icu::Locale::getDefault().getName(), utf8(id));
}

// Defaulted here, where Formats is complete, because unique_ptr needs the full type to delete it.
// A moved-from object holds no formats and may only be assigned to or destroyed.
DateTexts::~DateTexts() = default;
DateTexts::DateTexts(DateTexts &&) noexcept = default;
DateTexts &DateTexts::operator=(DateTexts &&) noexcept = default;

std::string DateTexts::relative(Date date, Date now) const
{
    struct Unit {
        double seconds;
        URelativeDateTimeUnit unit;
    };
    // Largest first, since the loop stops at the first unit that fits. Months and years have fixed
    // lengths, so 364 days is still 12 months.
    static constexpr Unit units[] = {
        {365.0 * 86400, UDAT_REL_UNIT_YEAR},
        {30.0 * 86400, UDAT_REL_UNIT_MONTH},
        {7.0 * 86400, UDAT_REL_UNIT_WEEK},
        {86400, UDAT_REL_UNIT_DAY},
        {3600, UDAT_REL_UNIT_HOUR},
        {60, UDAT_REL_UNIT_MINUTE},
    };
    const double offset = duration<double>(date - now).count();
    Unit chosen {1, UDAT_REL_UNIT_SECOND};
    for (const Unit &unit : units) {
        if (std::fabs(offset) >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    // Truncated toward zero, so only full units count: 90 minutes ago is -5400 s, which picks the
    // hour and gives -1.5, then -1. Under one second the count is 0.
    const double count = std::trunc(offset / chosen.seconds);
    if (!m_formats->relative)
        return std::to_string(static_cast<long long>(count));
    UErrorCode status = U_ZERO_ERROR;
    icu::UnicodeString text;
    m_formats->relative->format(count, chosen.unit, text, status);
    return U_FAILURE(status) ? std::string() : utf8(text);
}

namespace {

// Without a formatter the date comes out as ISO 8601 in UTC, whatever locale and zone were asked
// for.
std::string formatted(const icu::SimpleDateFormat *format, Date date)
{
    if (!format)
        return iso8601(date);
    icu::UnicodeString text;
    format->format(toUDate(date), text);
    return utf8(text);
}

} // namespace

std::string DateTexts::abbreviated(Date date) const
{
    return formatted(m_formats->abbreviated.get(), date);
}

std::string DateTexts::abbreviatedWithTime(Date date) const
{
    return formatted(m_formats->withTime.get(), date);
}

std::string DateTexts::shortTime(Date date) const
{
    return formatted(m_formats->time.get(), date);
}

std::string DateTexts::dayAndMonth(Date date) const
{
    return formatted(m_formats->dayAndMonth.get(), date);
}

} // namespace quarnvel
