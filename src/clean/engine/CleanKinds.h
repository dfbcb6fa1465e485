#pragma once

#include <optional>
#include <span>
#include <string_view>

namespace quarnvel {

// Display order of categories everywhere.
enum class CleanCategory { appCachesAndLogs, developerTools, aiTools, uninstalledAppLeftovers, systemData };
enum class CleanSafety { recommended, review, blocked };
enum class CleanCacheRemovalMode { permanent, trash };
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
[[nodiscard]] std::string_view toString(CleanCategory value);
[[nodiscard]] std::string_view toString(CleanSafety value);
[[nodiscard]] std::string_view toString(CleanCacheRemovalMode value);
[[nodiscard]] std::string_view toString(CleanSupplementalKind value);
[[nodiscard]] std::string_view toString(CleanRemovalStatus value);

template <typename T> [[nodiscard]] std::optional<T> fromString(std::string_view text);
template <> [[nodiscard]] std::optional<CleanCategory> fromString<CleanCategory>(std::string_view text);
template <> [[nodiscard]] std::optional<CleanSafety> fromString<CleanSafety>(std::string_view text);
template <> [[nodiscard]] std::optional<CleanCacheRemovalMode> fromString<CleanCacheRemovalMode>(std::string_view text);
template <> [[nodiscard]] std::optional<CleanSupplementalKind> fromString<CleanSupplementalKind>(std::string_view text);
template <> [[nodiscard]] std::optional<CleanRemovalStatus> fromString<CleanRemovalStatus>(std::string_view text);

} // namespace quarnvel
