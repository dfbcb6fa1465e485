/*
 * Translates the startup enums to and from text and builds the launchd domain string. One table
 * per enum serves both directions: toString searches it by case and appsStartupFromString by text,
 * so a name written by one is read by the other. Case names are stored, so changing a spelling
 * makes earlier stored values unreadable.
 */
#include "apps/startup/AppsStartupEnums.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

namespace {

// The size is fixed by hand: a new case needs a row and a higher count. A count of 9 over these 8
// rows would still compile and add a row of loginItem with empty text.
constexpr std::array<std::pair<AppsStartupKind, std::string_view>, 8> kindNames {{
    {AppsStartupKind::loginItem, "loginItem"},
    {AppsStartupKind::launchAgent, "launchAgent"},
    {AppsStartupKind::launchDaemon, "launchDaemon"},
    {AppsStartupKind::xpcService, "xpcService"},
    {AppsStartupKind::helper, "helper"},
    {AppsStartupKind::developer, "developer"},
    {AppsStartupKind::userItem, "userItem"},
    {AppsStartupKind::unknown, "unknown"},
}};

// Wording for display; it is not used to read a kind back, so it can change without affecting
// stored names.
constexpr std::array<std::pair<AppsStartupKind, std::string_view>, 8> kindDetails {{
    {AppsStartupKind::loginItem, "Login item"},
    {AppsStartupKind::launchAgent, "Background service, your account"},
    {AppsStartupKind::launchDaemon, "Background service, all users"},
    {AppsStartupKind::xpcService, "App helper"},
    {AppsStartupKind::helper, "Helper"},
    {AppsStartupKind::developer, "Developer"},
    {AppsStartupKind::userItem, "User item"},
    {AppsStartupKind::unknown, "Other startup item"},
}};

// "unknown" is a real case here and reads back as such, unlike a text missing from the table,
// which gives none.
constexpr std::array<std::pair<AppsStartupStatus, std::string_view>, 5> statusNames {{
    {AppsStartupStatus::enabled, "enabled"},
    {AppsStartupStatus::disabled, "disabled"},
    {AppsStartupStatus::requiresApproval, "requiresApproval"},
    {AppsStartupStatus::notRegistered, "notRegistered"},
    {AppsStartupStatus::unknown, "unknown"},
}};

constexpr std::array<std::pair<AppsStartupSource, std::string_view>, 3> sourceNames {{
    {AppsStartupSource::launchd, "launchd"},
    {AppsStartupSource::embedded, "embedded"},
    {AppsStartupSource::backgroundTask, "backgroundTask"},
}};

constexpr std::array<std::pair<AppsStartupGroup, std::string_view>, 4> groupNames {{
    {AppsStartupGroup::loginItems, "loginItems"},
    {AppsStartupGroup::backgroundApps, "backgroundApps"},
    {AppsStartupGroup::backgroundServices, "backgroundServices"},
    {AppsStartupGroup::settings, "settings"},
}};

// "enabled" is also a status and "settings" also a group; separate tables keep them apart.
constexpr std::array<std::pair<AppsStartupFilter, std::string_view>, 6> filterNames {{
    {AppsStartupFilter::all, "all"},
    {AppsStartupFilter::enabled, "enabled"},
    {AppsStartupFilter::manageable, "manageable"},
    {AppsStartupFilter::running, "running"},
    {AppsStartupFilter::error, "error"},
    {AppsStartupFilter::settings, "settings"},
}};

} // namespace

std::string_view toString(AppsStartupKind kind) { return nameOf(kindNames, kind); }
std::string_view toString(AppsStartupStatus status) { return nameOf(statusNames, status); }
std::string_view toString(AppsStartupSource source) { return nameOf(sourceNames, source); }
std::string_view toString(AppsStartupGroup group) { return nameOf(groupNames, group); }
std::string_view toString(AppsStartupFilter filter) { return nameOf(filterNames, filter); }
std::string_view detailText(AppsStartupKind kind) { return nameOf(kindDetails, kind); }

// The type cannot be deduced from the argument, so callers name it:
// appsStartupFromString<AppsStartupKind>("helper").
template <> std::optional<AppsStartupKind> appsStartupFromString(std::string_view text)
{
    return valueOf(kindNames, text);
}
template <> std::optional<AppsStartupStatus> appsStartupFromString(std::string_view text)
{
    return valueOf(statusNames, text);
}
template <> std::optional<AppsStartupSource> appsStartupFromString(std::string_view text)
{
    return valueOf(sourceNames, text);
}
template <> std::optional<AppsStartupGroup> appsStartupFromString(std::string_view text)
{
    return valueOf(groupNames, text);
}
template <> std::optional<AppsStartupFilter> appsStartupFromString(std::string_view text)
{
    return valueOf(filterNames, text);
}

// The uid is left out for the system domain, matching the equality operator, which ignores it
// there. A gui domain with uid 501 gives "gui/501".
std::string AppsStartupDomain::target() const
{
    return kind == Kind::gui ? "gui/" + std::to_string(uid) : "system";
}

} // namespace quarnvel
