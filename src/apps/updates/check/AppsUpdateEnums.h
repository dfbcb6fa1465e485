/*
 * Defines the update feature's enums and ties each case to the text it is stored under. Every enum
 * here has a StoredNames specialisation that lists its cases with those texts in declaration
 * order. A new case needs an entry there and a higher count in the EnumNames type, and a changed
 * text no longer matches what was stored before.
 */
#pragma once

#include "foundation/EnumNames.h"

#include <span>
#include <string_view>

namespace quarnvel {

// Stored by their case names; fromString<...> of any other text gives nothing.
enum class AppsUpdateChannel { homebrew, appStore, sparkle, electron, website, unknown, flatpak, debianPackage };
// Only available lets canUpdateInApp or the direct installer accept an entry.
enum class AppsUpdateCheckStatus { available, upToDate, unknown, failed };
// The texts upToDate, homebrew and unknown also occur in other enums here, so a stored text has a
// meaning only together with its enum type.
enum class AppsUpdateFilter { all, outdated, upToDate, homebrew, external, unknown };
// Updates from homebrew, flatpak and debianPackage go through their own tools; sparkle, electron
// and homebrewCatalog may go to the direct installer. appImage and appStore are accepted by
// neither route.
enum class AppsUpdateSourceKind { homebrew, appStore, sparkle, electron, homebrewCatalog, flatpak, debianPackage, appImage };
enum class AppsUpdateExecutionStatus { updated, openedExternal, failed, cancelled, stillPending };

template <> struct StoredNames<AppsUpdateChannel> {
    static constexpr EnumNames<AppsUpdateChannel, 8> names {{
        {AppsUpdateChannel::homebrew, "homebrew"},
        {AppsUpdateChannel::appStore, "appStore"},
        {AppsUpdateChannel::sparkle, "sparkle"},
        {AppsUpdateChannel::electron, "electron"},
        {AppsUpdateChannel::website, "website"},
        {AppsUpdateChannel::unknown, "unknown"},
        {AppsUpdateChannel::flatpak, "flatpak"},
        {AppsUpdateChannel::debianPackage, "debianPackage"},
    }};
};
template <> struct StoredNames<AppsUpdateCheckStatus> {
    static constexpr EnumNames<AppsUpdateCheckStatus, 4> names {{
        {AppsUpdateCheckStatus::available, "available"},
        {AppsUpdateCheckStatus::upToDate, "upToDate"},
        {AppsUpdateCheckStatus::unknown, "unknown"},
        {AppsUpdateCheckStatus::failed, "failed"},
    }};
};
template <> struct StoredNames<AppsUpdateFilter> {
    static constexpr EnumNames<AppsUpdateFilter, 6> names {{
        {AppsUpdateFilter::all, "all"},
        {AppsUpdateFilter::outdated, "outdated"},
        {AppsUpdateFilter::upToDate, "upToDate"},
        {AppsUpdateFilter::homebrew, "homebrew"},
        {AppsUpdateFilter::external, "external"},
        {AppsUpdateFilter::unknown, "unknown"},
    }};
};
// homebrewCatalog and appImage have no channel of the same name, and the channels website and
// unknown have no source kind, so the two enums' texts aren't interchangeable.
template <> struct StoredNames<AppsUpdateSourceKind> {
    static constexpr EnumNames<AppsUpdateSourceKind, 8> names {{
        {AppsUpdateSourceKind::homebrew, "homebrew"},
        {AppsUpdateSourceKind::appStore, "appStore"},
        {AppsUpdateSourceKind::sparkle, "sparkle"},
        {AppsUpdateSourceKind::electron, "electron"},
        {AppsUpdateSourceKind::homebrewCatalog, "homebrewCatalog"},
        {AppsUpdateSourceKind::flatpak, "flatpak"},
        {AppsUpdateSourceKind::debianPackage, "debianPackage"},
        {AppsUpdateSourceKind::appImage, "appImage"},
    }};
};
template <> struct StoredNames<AppsUpdateExecutionStatus> {
    static constexpr EnumNames<AppsUpdateExecutionStatus, 5> names {{
        {AppsUpdateExecutionStatus::updated, "updated"},
        {AppsUpdateExecutionStatus::openedExternal, "openedExternal"},
        {AppsUpdateExecutionStatus::failed, "failed"},
        {AppsUpdateExecutionStatus::cancelled, "cancelled"},
        {AppsUpdateExecutionStatus::stillPending, "stillPending"},
    }};
};

// Every case in declaration order.
[[nodiscard]] std::span<const AppsUpdateChannel> allAppsUpdateChannels();
[[nodiscard]] std::span<const AppsUpdateFilter> allAppsUpdateFilters();

} // namespace quarnvel
