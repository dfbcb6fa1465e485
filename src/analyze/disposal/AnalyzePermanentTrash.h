#pragma once

#include "analyze/disposal/AnalyzeTrashPlan.h"
#include "analyze/engine/AnalyzeError.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "clean/engine/CleanRemovalPlan.h"
#include "clean/engine/CleanScanConfiguration.h"

#include <expected>
#include <stop_token>
#include <vector>

// Permanent deletion of a reviewed tree that already lies in the user's Trash: the whole
// tree is captured as a manifest and the folders from the home down to its parent as its
// ancestors, both checked again before and while the Clean removal service deletes it.
// Nothing here changes the disk.
namespace quarnvel::AnalyzePermanentTrash {

inline constexpr std::size_t maximumManifestRecords = 5'000;
inline constexpr std::size_t maximumRelativeDepth = 32;
// Folders allowed below the Trash folder on the way to the item's parent.
inline constexpr std::size_t maximumDepthBelowTrash = 31;

struct Capture {
    std::vector<FileRecord> records;
    std::vector<AnalyzeTrashAncestor> ancestors;
};

[[nodiscard]] std::expected<Capture, AnalyzeError> capture(
    const AnalyzeEntry &entry, const AnalyzeScanConfiguration &configuration, std::stop_token stop = {});
[[nodiscard]] std::expected<void, AnalyzeError> validateNamespace(
    const AnalyzeTrashPlan &plan, const AnalyzeScanConfiguration &configuration);
[[nodiscard]] std::expected<CleanRemovalPlan, AnalyzeError> removalPlan(const AnalyzeTrashPlan &plan);
[[nodiscard]] std::expected<CleanScanConfiguration, AnalyzeError> scopedConfiguration(
    const AnalyzeEntry &entry, const AnalyzeScanConfiguration &configuration);
// The reviewed folders from the home down to the parent of url.
[[nodiscard]] std::expected<std::vector<AnalyzeTrashAncestor>, AnalyzeError> ancestors(
    const FileUrl &url, const AnalyzeScanConfiguration &configuration);
[[nodiscard]] std::expected<void, AnalyzeError> validateManifest(
    const std::vector<FileRecord> &records, const AnalyzeEntry &entry, std::uint32_t uid);
[[nodiscard]] std::expected<void, AnalyzeError> compare(
    const std::vector<AnalyzeTrashAncestor> &fresh, const std::vector<AnalyzeTrashAncestor> &reviewed);

} // namespace quarnvel::AnalyzePermanentTrash
