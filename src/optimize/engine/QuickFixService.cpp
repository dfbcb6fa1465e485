/*
 * Holds the fixed facts about the per-user services and translates services and outcome states to
 * and from their text forms. One constexpr table answers every lookup on a service: by position
 * when the enum value is known, by search when only the identifier is. Status names go through the
 * shared EnumNames helpers instead. Nothing here changes at run time, so the functions need no
 * locking or call order.
 */
#include "optimize/engine/QuickFixService.h"

#include "foundation/EnumNames.h"

#include <algorithm>

namespace quarnvel {

namespace {

struct ServiceRow {
    QuickFixService service;
    std::string_view identifier;
    std::string_view title; // as it reads inside a sentence: "Refreshing the search index"
    std::string_view processName;
};

// Row order must equal the enumerator order, because lookups index by the enum's numeric value:
// notifications is 2 and reads the third row. A row out of place would compile and give another
// service's title and process name.
constexpr std::array<ServiceRow, 4> serviceRows {{
    {QuickFixService::inputMethod, "inputMethod", "Keyboard input menu", "TextInputMenuAgent"},
    {QuickFixService::spotlight, "spotlight", "the search index", "Spotlight"},
    {QuickFixService::notifications, "notifications", "the notification service", "NotificationCenter"},
    {QuickFixService::universalClipboard, "universalClipboard", "clipboard sharing", "useractivityd"},
}};

constexpr std::array<QuickFixService, 4> services {QuickFixService::inputMethod, QuickFixService::spotlight,
    QuickFixService::notifications, QuickFixService::universalClipboard};

constexpr EnumNames<QuickFixStatus, 4> serviceStatusNames {{
    {QuickFixStatus::refreshed, "refreshed"},
    {QuickFixStatus::skipped, "skipped"},
    {QuickFixStatus::failed, "failed"},
    {QuickFixStatus::cancelled, "cancelled"},
}};

} // namespace

const std::array<QuickFixService, 4> &allQuickFixServices()
{
    return services;
}

std::string_view toString(QuickFixService service)
{
    return serviceRows[static_cast<std::size_t>(service)].identifier;
}

std::optional<QuickFixService> quickFixServiceFromString(std::string_view text)
{
    // Compares identifiers exactly, case included, so "Spotlight" finds nothing while "spotlight"
    // matches.
    const auto found = std::ranges::find(serviceRows, text, &ServiceRow::identifier);
    return found == serviceRows.end() ? std::nullopt : std::optional(found->service);
}

std::string_view title(QuickFixService service)
{
    return serviceRows[static_cast<std::size_t>(service)].title;
}

std::string_view processName(QuickFixService service)
{
    return serviceRows[static_cast<std::size_t>(service)].processName;
}

std::string_view toString(QuickFixStatus status)
{
    return nameOf(serviceStatusNames, status);
}

std::optional<QuickFixStatus> quickFixStatusFromString(std::string_view text)
{
    return valueOf(serviceStatusNames, text);
}

} // namespace quarnvel
