#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnvel {

// The tune-up tasks of an Optimize run, in catalogue order; stored by their identifier.
enum class TuneUpTask {
    resetPreviews,
    resetThumbnails,
    releaseMemory,
    forgetWindowRestore,
    eraseDownloadLog,
    restoreSystemDefaults,
    repairHomePermissions,
    runSystemScripts,
    shrinkMailDatabases,
    repairRecentLists,
    removeOrphanAgents,
    replaceDamagedSettings,
    trimNotifications,
    dropSpotlightLeftovers,
    removeOrphanLoginItems,
    ejectIdleImages,
    listOrphanCommandLinks,
};

// The display groups of the results sheet, in their order.
enum class TuneUpGroup { launchSpeed, databases, networkSearch, maintenance };

inline constexpr std::size_t tuneUpTaskCount = 17;

[[nodiscard]] const std::array<TuneUpTask, tuneUpTaskCount> &allTuneUpTasks();
[[nodiscard]] std::string_view toString(TuneUpTask task);
// Exactly one of the identifiers, case-sensitive; nothing for any other text.
[[nodiscard]] std::optional<TuneUpTask> tuneUpTaskFromString(std::string_view identifier);
[[nodiscard]] std::string_view title(TuneUpTask task);
[[nodiscard]] TuneUpGroup group(TuneUpTask task);
// Whether the task goes to the administrator side rather than the user-side dispatcher.
[[nodiscard]] bool requiresAdministrator(TuneUpTask task);

[[nodiscard]] std::string_view toString(TuneUpGroup group);
[[nodiscard]] std::optional<TuneUpGroup> tuneUpGroupFromString(std::string_view text);

// The fixed order of a full run.
[[nodiscard]] const std::array<TuneUpTask, tuneUpTaskCount> &tuneUpExecutionOrder();

// Whether a system tool, named by its macOS path, has a Linux program here that is an
// executable regular file.
using SystemToolProbe = std::function<bool(std::string_view macPath)>;
[[nodiscard]] bool systemToolIsExecutable(std::string_view macPath);

// The full order without runSystemScripts when the daily-scripts tool is not available;
// probed again on every call.
[[nodiscard]] std::vector<TuneUpTask> executionOrderOnThisMac(
    const SystemToolProbe &toolIsExecutable = systemToolIsExecutable);

} // namespace quarnvel
