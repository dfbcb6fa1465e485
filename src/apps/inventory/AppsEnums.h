/*
 * Defines the enumerations the application inventory works with and the text each case is stored
 * as. Every enum here has a StoredNames specialization that pairs its cases with their names, and
 * the generic helpers of EnumNames.h work from those tables. A new case therefore has to be added
 * in two places, and for AppsAssociatedKind also in the title table of AppsEnums.cpp.
 */
#pragma once

#include "foundation/EnumNames.h"

#include <span>
#include <string_view>

namespace quarnvel {

// Enumerations stored by their text value, which is the case name. Decoding an unknown
// text (case matters) gives nothing; the reader chooses its fallback.

enum class AppsSource {
    // allAppsSources returns the cases in this order, so moving one changes what its callers
    // iterate over. Stored data holds the text and isn't affected.
    applications,
    userApplications,
    setapp,
    homebrew,
    inputMethods,
    // Discovery walks a root of this source only with a container grant.
    playCoverWrapper,
    external,
    // Linux applications, by what installed them.
    debianPackage,
    flatpak,
    appImage,
    homeProgram,
};
enum class AppsMeasurementState { complete, partial, unavailable };
// The order here is the one allAppsSorts returns.
enum class AppsSort { name, size, lastUsed, installedAt };
// Each kind has two texts: the stored name below and the title shown to people.
enum class AppsAssociatedKind {
    appSupport,
    cache,
    preferences,
    syncedPreferences,
    webKit,
    httpStorage,
    cookies,
    container,
    savedState,
    autosave,
    appScripts,
    logs,
    temporaryCache,
    startsAtLogin, // an autostart entry or user service that starts the app
};
enum class AppsAssociationConfidence { strong, review };
enum class AppsDataProtection { personal, sensitive, shared, system, unverified };
enum class AppsRemovalIntent { uninstall, clearAssociatedData };
// uninstalled: the program was removed by its installer, so it is not in the Trash.
enum class AppsTrashStatus { trashed, kept, missing, failed, cancelled, uninstalled };

// Renaming a text here makes values stored under the old one unknown when they are read back. The
// count in the type has to grow with the enum; the same holds for the tables below.
template <> struct StoredNames<AppsSource> {
    static constexpr EnumNames<AppsSource, 11> names {{
        {AppsSource::applications, "applications"},
        {AppsSource::userApplications, "userApplications"},
        {AppsSource::setapp, "setapp"},
        {AppsSource::homebrew, "homebrew"},
        {AppsSource::inputMethods, "inputMethods"},
        {AppsSource::playCoverWrapper, "playCoverWrapper"},
        {AppsSource::external, "external"},
        {AppsSource::debianPackage, "debianPackage"},
        {AppsSource::flatpak, "flatpak"},
        {AppsSource::appImage, "appImage"},
        {AppsSource::homeProgram, "homeProgram"},
    }};
};
template <> struct StoredNames<AppsMeasurementState> {
    static constexpr EnumNames<AppsMeasurementState, 3> names {{
        {AppsMeasurementState::complete, "complete"},
        {AppsMeasurementState::partial, "partial"},
        {AppsMeasurementState::unavailable, "unavailable"},
    }};
};
template <> struct StoredNames<AppsSort> {
    static constexpr EnumNames<AppsSort, 4> names {{
        {AppsSort::name, "name"},
        {AppsSort::size, "size"},
        {AppsSort::lastUsed, "lastUsed"},
        {AppsSort::installedAt, "installedAt"},
    }};
};
template <> struct StoredNames<AppsAssociatedKind> {
    // These are the stored names, not the titles: syncedPreferences is written as
    // "syncedPreferences" while title gives "Synced settings".
    static constexpr EnumNames<AppsAssociatedKind, 14> names {{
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
        {AppsAssociatedKind::startsAtLogin, "startsAtLogin"},
    }};
};
template <> struct StoredNames<AppsAssociationConfidence> {
    static constexpr EnumNames<AppsAssociationConfidence, 2> names {{
        {AppsAssociationConfidence::strong, "strong"},
        {AppsAssociationConfidence::review, "review"},
    }};
};
template <> struct StoredNames<AppsDataProtection> {
    static constexpr EnumNames<AppsDataProtection, 5> names {{
        {AppsDataProtection::personal, "personal"},
        {AppsDataProtection::sensitive, "sensitive"},
        {AppsDataProtection::shared, "shared"},
        {AppsDataProtection::system, "system"},
        {AppsDataProtection::unverified, "unverified"},
    }};
};
template <> struct StoredNames<AppsRemovalIntent> {
    static constexpr EnumNames<AppsRemovalIntent, 2> names {{
        {AppsRemovalIntent::uninstall, "uninstall"},
        {AppsRemovalIntent::clearAssociatedData, "clearAssociatedData"},
    }};
};
template <> struct StoredNames<AppsTrashStatus> {
    // Includes uninstalled, so a removal done by the program's installer stays distinct from
    // trashed when it is stored and read back.
    static constexpr EnumNames<AppsTrashStatus, 6> names {{
        {AppsTrashStatus::trashed, "trashed"},
        {AppsTrashStatus::kept, "kept"},
        {AppsTrashStatus::missing, "missing"},
        {AppsTrashStatus::failed, "failed"},
        {AppsTrashStatus::cancelled, "cancelled"},
        {AppsTrashStatus::uninstalled, "uninstalled"},
    }};
};

// Every case in declaration order.
[[nodiscard]] std::span<const AppsSource> allAppsSources();
// Like the span of sources, this one views a constant table and owns nothing, so it costs no copy.
[[nodiscard]] std::span<const AppsSort> allAppsSorts();

// The title the uninstall list shows for a kind of related data.
[[nodiscard]] std::string_view title(AppsAssociatedKind kind);

} // namespace quarnvel
