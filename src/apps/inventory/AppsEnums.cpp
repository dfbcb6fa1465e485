#include "apps/inventory/AppsEnums.h"

#include "foundation/EnumNames.h"

#include <array>
#include <utility>

namespace quarnvel {

namespace {

template <typename E, std::size_t N> using Names = EnumNames<E, N>;

constexpr Names<AppsSource, 7> sourceNames {{
    {AppsSource::applications, "applications"},
    {AppsSource::userApplications, "userApplications"},
    {AppsSource::setapp, "setapp"},
    {AppsSource::homebrew, "homebrew"},
    {AppsSource::inputMethods, "inputMethods"},
    {AppsSource::playCoverWrapper, "playCoverWrapper"},
    {AppsSource::external, "external"},
}};
constexpr Names<AppsMeasurementState, 3> stateNames {{
    {AppsMeasurementState::complete, "complete"},
    {AppsMeasurementState::partial, "partial"},
    {AppsMeasurementState::unavailable, "unavailable"},
}};
constexpr Names<AppsSort, 4> sortNames {{
    {AppsSort::name, "name"},
    {AppsSort::size, "size"},
    {AppsSort::lastUsed, "lastUsed"},
    {AppsSort::installedAt, "installedAt"},
}};
constexpr Names<AppsAssociatedKind, 13> kindNames {{
    {AppsAssociatedKind::appSupport, "appSupport"},
    {AppsAssociatedKind::cache, "cache"},
    {AppsAssociatedKind::preferences, "preferences"},
    {AppsAssociatedKind::syncedPreferences, "syncedPreferences"},
    {AppsAssociatedKind::webKit, "webKit"},
    {AppsAssociatedKind::httpStorage, "httpStorage"},
    {AppsAssociatedKind::cookies, "cookies"},
    {AppsAssociatedKind::container, "container"},
    {AppsAssociatedKind::savedState, "savedState"},
    {AppsAssociatedKind::autosave, "autosave"},
    {AppsAssociatedKind::appScripts, "appScripts"},
    {AppsAssociatedKind::logs, "logs"},
    {AppsAssociatedKind::temporaryCache, "temporaryCache"},
}};
constexpr Names<AppsAssociatedKind, 13> kindTitles {{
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
}};
constexpr Names<AppsAssociationConfidence, 2> confidenceNames {{
    {AppsAssociationConfidence::strong, "strong"},
    {AppsAssociationConfidence::review, "review"},
}};
constexpr Names<AppsDataProtection, 5> protectionNames {{
    {AppsDataProtection::personal, "personal"},
    {AppsDataProtection::sensitive, "sensitive"},
    {AppsDataProtection::shared, "shared"},
    {AppsDataProtection::system, "system"},
    {AppsDataProtection::unverified, "unverified"},
}};
constexpr Names<AppsRemovalIntent, 2> intentNames {{
    {AppsRemovalIntent::uninstall, "uninstall"},
    {AppsRemovalIntent::clearAssociatedData, "clearAssociatedData"},
}};
constexpr Names<AppsTrashStatus, 5> statusNames {{
    {AppsTrashStatus::trashed, "trashed"},
    {AppsTrashStatus::kept, "kept"},
    {AppsTrashStatus::missing, "missing"},
    {AppsTrashStatus::failed, "failed"},
    {AppsTrashStatus::cancelled, "cancelled"},
}};

constexpr auto sourceCases = casesOf(sourceNames);
constexpr auto sortCases = casesOf(sortNames);

} // namespace

std::string_view toString(AppsSource value)
{
    return nameOf(sourceNames, value);
}
std::string_view toString(AppsMeasurementState value)
{
    return nameOf(stateNames, value);
}
std::string_view toString(AppsSort value)
{
    return nameOf(sortNames, value);
}
std::string_view toString(AppsAssociatedKind value)
{
    return nameOf(kindNames, value);
}
std::string_view toString(AppsAssociationConfidence value)
{
    return nameOf(confidenceNames, value);
}
std::string_view toString(AppsDataProtection value)
{
    return nameOf(protectionNames, value);
}
std::string_view toString(AppsRemovalIntent value)
{
    return nameOf(intentNames, value);
}
std::string_view toString(AppsTrashStatus value)
{
    return nameOf(statusNames, value);
}

template <> std::optional<AppsSource> fromString<AppsSource>(std::string_view text)
{
    return valueOf(sourceNames, text);
}
template <> std::optional<AppsMeasurementState> fromString<AppsMeasurementState>(std::string_view text)
{
    return valueOf(stateNames, text);
}
template <> std::optional<AppsSort> fromString<AppsSort>(std::string_view text)
{
    return valueOf(sortNames, text);
}
template <> std::optional<AppsAssociatedKind> fromString<AppsAssociatedKind>(std::string_view text)
{
    return valueOf(kindNames, text);
}
template <> std::optional<AppsAssociationConfidence> fromString<AppsAssociationConfidence>(std::string_view text)
{
    return valueOf(confidenceNames, text);
}
template <> std::optional<AppsDataProtection> fromString<AppsDataProtection>(std::string_view text)
{
    return valueOf(protectionNames, text);
}
template <> std::optional<AppsRemovalIntent> fromString<AppsRemovalIntent>(std::string_view text)
{
    return valueOf(intentNames, text);
}
template <> std::optional<AppsTrashStatus> fromString<AppsTrashStatus>(std::string_view text)
{
    return valueOf(statusNames, text);
}

std::span<const AppsSource> allAppsSources()
{
    return sourceCases;
}
std::span<const AppsSort> allAppsSorts()
{
    return sortCases;
}

std::string_view title(AppsAssociatedKind kind)
{
    return nameOf(kindTitles, kind);
}

} // namespace quarnvel
