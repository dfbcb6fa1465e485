/*
 * Supplies the display titles for kinds of related data and the lists of all sources and sort
 * orders, each from constant tables.
 */
#include "apps/inventory/AppsEnums.h"

namespace quarnvel {

namespace {

// Wording for people, separate from the stored names in the header: appSupport is stored as
// "appSupport" but shown as "App data". A new kind needs a row here and a higher count.
constexpr EnumNames<AppsAssociatedKind, 14> kindTitles {{
    {AppsAssociatedKind::appSupport, "App data"},
    {AppsAssociatedKind::cache, "Cache"},
    {AppsAssociatedKind::preferences, "Preferences"},
    {AppsAssociatedKind::syncedPreferences, "Synced settings"},
    {AppsAssociatedKind::webKit, "WebKit"},
    {AppsAssociatedKind::httpStorage, "Web storage"},
    {AppsAssociatedKind::cookies, "Cookies"},
    {AppsAssociatedKind::container, "Container"},
    {AppsAssociatedKind::savedState, "Window restore data"},
    {AppsAssociatedKind::autosave, "Autosave"},
    {AppsAssociatedKind::appScripts, "App scripts"},
    {AppsAssociatedKind::logs, "Logs"},
    {AppsAssociatedKind::temporaryCache, "Temporary files"},
    {AppsAssociatedKind::startsAtLogin, "Starts at login"},
}};

} // namespace

std::span<const AppsSource> allAppsSources()
{
    return allCases<AppsSource>;
}
std::span<const AppsSort> allAppsSorts()
{
    return allCases<AppsSort>;
}

std::string_view title(AppsAssociatedKind kind)
{
    return nameOf(kindTitles, kind);
}

} // namespace quarnvel
