#include "apps/updates/check/AppsUpdateEnums.h"

#include "foundation/EnumNames.h"

namespace quarnvel {

namespace {

constexpr EnumNames<AppsUpdateChannel, 6> channelNames {{
    {AppsUpdateChannel::homebrew, "homebrew"},
    {AppsUpdateChannel::appStore, "appStore"},
    {AppsUpdateChannel::sparkle, "sparkle"},
    {AppsUpdateChannel::electron, "electron"},
    {AppsUpdateChannel::website, "website"},
    {AppsUpdateChannel::unknown, "unknown"},
}};
constexpr EnumNames<AppsUpdateCheckStatus, 4> statusNames {{
    {AppsUpdateCheckStatus::available, "available"},
    {AppsUpdateCheckStatus::upToDate, "upToDate"},
    {AppsUpdateCheckStatus::unknown, "unknown"},
    {AppsUpdateCheckStatus::failed, "failed"},
}};
constexpr EnumNames<AppsUpdateFilter, 6> filterNames {{
    {AppsUpdateFilter::all, "all"},
    {AppsUpdateFilter::outdated, "outdated"},
    {AppsUpdateFilter::upToDate, "upToDate"},
    {AppsUpdateFilter::homebrew, "homebrew"},
    {AppsUpdateFilter::external, "external"},
    {AppsUpdateFilter::unknown, "unknown"},
}};
constexpr EnumNames<AppsUpdateSourceKind, 5> kindNames {{
    {AppsUpdateSourceKind::homebrew, "homebrew"},
    {AppsUpdateSourceKind::appStore, "appStore"},
    {AppsUpdateSourceKind::sparkle, "sparkle"},
    {AppsUpdateSourceKind::electron, "electron"},
    {AppsUpdateSourceKind::homebrewCatalog, "homebrewCatalog"},
}};
constexpr EnumNames<AppsUpdateExecutionStatus, 5> executionNames {{
    {AppsUpdateExecutionStatus::updated, "updated"},
    {AppsUpdateExecutionStatus::openedExternal, "openedExternal"},
    {AppsUpdateExecutionStatus::failed, "failed"},
    {AppsUpdateExecutionStatus::cancelled, "cancelled"},
    {AppsUpdateExecutionStatus::stillPending, "stillPending"},
}};

constexpr auto channelCases = casesOf(channelNames);
constexpr auto filterCases = casesOf(filterNames);

} // namespace

std::string_view toString(AppsUpdateChannel value)
{
    return nameOf(channelNames, value);
}
std::string_view toString(AppsUpdateCheckStatus value)
{
    return nameOf(statusNames, value);
}
std::string_view toString(AppsUpdateFilter value)
{
    return nameOf(filterNames, value);
}
std::string_view toString(AppsUpdateSourceKind value)
{
    return nameOf(kindNames, value);
}
std::string_view toString(AppsUpdateExecutionStatus value)
{
    return nameOf(executionNames, value);
}

template <> std::optional<AppsUpdateChannel> fromString<AppsUpdateChannel>(std::string_view text)
{
    return valueOf(channelNames, text);
}
template <> std::optional<AppsUpdateCheckStatus> fromString<AppsUpdateCheckStatus>(std::string_view text)
{
    return valueOf(statusNames, text);
}
template <> std::optional<AppsUpdateFilter> fromString<AppsUpdateFilter>(std::string_view text)
{
    return valueOf(filterNames, text);
}
template <> std::optional<AppsUpdateSourceKind> fromString<AppsUpdateSourceKind>(std::string_view text)
{
    return valueOf(kindNames, text);
}
template <> std::optional<AppsUpdateExecutionStatus> fromString<AppsUpdateExecutionStatus>(std::string_view text)
{
    return valueOf(executionNames, text);
}

std::span<const AppsUpdateChannel> allAppsUpdateChannels()
{
    return channelCases;
}
std::span<const AppsUpdateFilter> allAppsUpdateFilters()
{
    return filterCases;
}

} // namespace quarnvel
