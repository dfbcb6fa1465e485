#pragma once

#include "foundation/EnumNames.h"

#include <span>
#include <string_view>

namespace quarnvel {

// Display order of categories everywhere.
enum class CleanCategory { appCachesAndLogs, developerTools, aiTools, uninstalledAppLeftovers, systemData };
enum class CleanSafety { recommended, review, blocked };
enum class CleanOwnerPolicy { inferFromPath, declaredOnly };
enum class CleanLinkPolicy { reject, unlinkEntries };
enum class CleanSupplementalKind {
    codexTemp,
    projectArtifact,
    pnpmCache,
    xcodeDeviceLogs,
    npmNpxCache,
    npmLogs,
    orphanContainer,
};
// What happened to one item of a removal.
enum class CleanRemovalStatus { removed, skipped, failed };
// What a catalogue check opens: the item too, or, once the item has left for the Trash, only
// the folders on its way there (the captured item is checked against its reviewed records).
enum class CleanCandidateCheck { item, foldersOnly };

[[nodiscard]] std::span<const CleanCategory> allCleanCategories();

// Text values are the case names; only an exact text converts back.
template <> struct StoredNames<CleanCategory> {
    static constexpr EnumNames<CleanCategory, 5> names {{
        {CleanCategory::appCachesAndLogs, "appCachesAndLogs"},
        {CleanCategory::developerTools, "developerTools"},
        {CleanCategory::aiTools, "aiTools"},
        {CleanCategory::uninstalledAppLeftovers, "uninstalledAppLeftovers"},
        {CleanCategory::systemData, "systemData"},
    }};
};
template <> struct StoredNames<CleanSafety> {
    static constexpr EnumNames<CleanSafety, 3> names {{
        {CleanSafety::recommended, "recommended"},
        {CleanSafety::review, "review"},
        {CleanSafety::blocked, "blocked"},
    }};
};
template <> struct StoredNames<CleanSupplementalKind> {
    static constexpr EnumNames<CleanSupplementalKind, 7> names {{
        {CleanSupplementalKind::codexTemp, "codexTemp"},
        {CleanSupplementalKind::projectArtifact, "projectArtifact"},
        {CleanSupplementalKind::pnpmCache, "pnpmCache"},
        {CleanSupplementalKind::xcodeDeviceLogs, "xcodeDeviceLogs"},
        {CleanSupplementalKind::npmNpxCache, "npmNpxCache"},
        {CleanSupplementalKind::npmLogs, "npmLogs"},
        {CleanSupplementalKind::orphanContainer, "orphanContainer"},
    }};
};
template <> struct StoredNames<CleanRemovalStatus> {
    static constexpr EnumNames<CleanRemovalStatus, 3> names {{
        {CleanRemovalStatus::removed, "removed"},
        {CleanRemovalStatus::skipped, "skipped"},
        {CleanRemovalStatus::failed, "failed"},
    }};
};

} // namespace quarnvel
