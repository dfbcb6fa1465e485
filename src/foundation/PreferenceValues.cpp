/*
 * Turns property list values into the enums, flags and dates of the settings, and the enums into
 * stored text, seconds and titles. Each reader looks its key up in the store on every call and
 * answers a missing or unfit value with a default or nothing, not an error. The text from toString
 * and the numbers from seconds must match what the readers compare against, or a saved choice
 * would come back as the default.
 */
#include "foundation/PreferenceValues.h"

#include "foundation/PreferenceKeys.h"
#include "platform/PropertyListStore.h"

#include <cmath>

namespace quarnvel {

namespace {

std::optional<std::string> readText(const PropertyListStore &store, std::string_view key)
{
    const auto value = store.value(key);
    if (const std::string *text = value ? value->get<std::string>() : nullptr)
        return *text;
    return std::nullopt;
}

// Accepts an integer, or a real that holds a whole number: 120.0 gives 120, while 120.5 gives
// nothing.
std::optional<std::int64_t> readWholeNumber(const PropertyListStore &store, std::string_view key)
{
    const auto value = store.value(key);
    if (!value)
        return std::nullopt;
    if (const auto *integer = value->get<std::int64_t>())
        return *integer;
    // The range is tested before the cast because converting a double beyond the int64 range is
    // undefined; below 1e15 a double still holds every whole number exactly.
    if (const auto *real = value->get<double>();
        real && std::isfinite(*real) && std::trunc(*real) == *real && std::fabs(*real) < 1e15)
        return static_cast<std::int64_t>(*real);
    return std::nullopt;
}

} // namespace

std::string_view toString(KeepAwakeMode mode)
{
    switch (mode) {
    case KeepAwakeMode::screenAndTasks:
        return "screenAndTasks";
    case KeepAwakeMode::tasksOnly:
        return "tasksOnly";
    // Leaves the switch for the final return, which also gives a value outside the enum a defined
    // text.
    case KeepAwakeMode::screenOnly:
        break;
    }
    return "screenOnly";
}

std::string_view title(KeepAwakeMode mode)
{
    switch (mode) {
    case KeepAwakeMode::screenAndTasks:
        return "Display and running tasks";
    case KeepAwakeMode::tasksOnly:
        return "Tasks only";
    case KeepAwakeMode::screenOnly:
        break;
    }
    return "Screen only";
}

int seconds(ScreenCleaningDuration duration)
{
    switch (duration) {
    case ScreenCleaningDuration::oneMinute:
        return 60;
    case ScreenCleaningDuration::twoMinutes:
        return 120;
    case ScreenCleaningDuration::fiveMinutes:
        return 300;
    // No time limit: the 0 returned below is the number readScreenCleaningDuration maps back to
    // manual.
    case ScreenCleaningDuration::manual:
        break;
    }
    return 0;
}

std::string_view title(ScreenCleaningDuration duration)
{
    switch (duration) {
    case ScreenCleaningDuration::oneMinute:
        return "1 min";
    case ScreenCleaningDuration::twoMinutes:
        return "2 min";
    case ScreenCleaningDuration::fiveMinutes:
        return "5 min";
    case ScreenCleaningDuration::manual:
        break;
    }
    return "Until I turn it off";
}

std::string_view toString(AppLanguage language)
{
    return language == AppLanguage::english ? "en" : "";
}

bool readFlag(const PropertyListStore &store, std::string_view key, bool fallback)
{
    const auto value = store.value(key);
    const bool *flag = value ? value->get<bool>() : nullptr;
    // A null pointer means no flag was found, so a stored false is kept apart from a missing one.
    return flag ? *flag : fallback;
}

KeepAwakeMode readKeepAwakeMode(const PropertyListStore &store)
{
    const auto text = readText(store, preferenceKeys::keepAwakeMode);
    // An empty optional equals no text, so a missing key falls through to screenOnly just as
    // unknown text does.
    if (text == "screenAndTasks")
        return KeepAwakeMode::screenAndTasks;
    if (text == "tasksOnly")
        return KeepAwakeMode::tasksOnly;
    return KeepAwakeMode::screenOnly;
}

ScreenCleaningDuration readScreenCleaningDuration(const PropertyListStore &store)
{
    // -1 stands for a missing or unusable value and matches no case, so it ends in default along
    // with 120 and unlisted numbers such as 90. 0 could not serve here, as it means manual.
    switch (readWholeNumber(store, preferenceKeys::cleanScreenDuration).value_or(-1)) {
    case 0:
        return ScreenCleaningDuration::manual;
    case 60:
        return ScreenCleaningDuration::oneMinute;
    case 300:
        return ScreenCleaningDuration::fiveMinutes;
    default:
        return ScreenCleaningDuration::twoMinutes;
    }
}

AppLanguage readAppLanguage(const PropertyListStore &store)
{
    return readText(store, preferenceKeys::language) == "en" ? AppLanguage::english : AppLanguage::system;
}

std::optional<Date> readWeeklyReminderSince(const PropertyListStore &store)
{
    const auto value = store.value(preferenceKeys::weeklyReminderSince);
    const PlistDate *date = value ? value->get<PlistDate>() : nullptr;
    if (!date)
        return std::nullopt;
    return dateFromSecondsSince2001(date->secondsSince2001);
}

} // namespace quarnvel
