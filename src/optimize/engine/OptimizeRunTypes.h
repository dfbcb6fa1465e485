#pragma once

#include "optimize/engine/QuickFixService.h"
#include "optimize/engine/TuneUpTask.h"
#include "platform/HomeLayout.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quarnvel {

// skipped: nothing to do, or not asked to; notRun: the task had work, or was still to come,
// and did not run; found: an audit found something for the user to look at, changing nothing.
enum class OptimizeTaskStatus { completed, skipped, failed, notRun, found };

[[nodiscard]] std::string_view toString(OptimizeTaskStatus status);
[[nodiscard]] std::optional<OptimizeTaskStatus> optimizeTaskStatusFromString(std::string_view text);

// Reasons several Optimize tasks give.
namespace OptimizeReason {
inline constexpr std::string_view skippedBySettings = "Skipped by your settings";
inline constexpr std::string_view stoppedBeforeTask = "Stopped before this task ran.";
inline constexpr std::string_view checkOnlyReady = "Check only: ready to run. Nothing was changed.";
inline constexpr std::string_view nothingToFix = "Nothing to fix";
} // namespace OptimizeReason

// What one task did; every task answers with one, never an error.
struct OptimizeTaskOutcome {
    TuneUpTask id = TuneUpTask::resetPreviews;
    OptimizeTaskStatus status = OptimizeTaskStatus::completed;
    std::optional<std::string> reason; // why skipped or failed, or what an audit found
    std::int64_t changedCount = 0;

    bool operator==(const OptimizeTaskOutcome &) const = default;
};

struct OptimizeRunResult {
    std::vector<OptimizeTaskOutcome> outcomes; // in the order the tasks ran
    bool cancelled = false;
    std::vector<QuickFixOutcome> glitches; // the service refresh before the tasks
    std::optional<std::string> failure {}; // the run broke off with this reason

    [[nodiscard]] std::int64_t completedCount() const;
    [[nodiscard]] std::int64_t failedCount() const;

    bool operator==(const OptimizeRunResult &) const = default;
};

// One event of a run's progress stream.
struct OptimizeProgress {
    struct GlitchStarted {
        QuickFixService service;
        bool operator==(const GlitchStarted &) const = default;
    };
    struct GlitchFinished {
        QuickFixOutcome outcome;
        bool operator==(const GlitchFinished &) const = default;
    };
    struct TaskStarted {
        TuneUpTask task;
        bool operator==(const TaskStarted &) const = default;
    };
    struct TaskFinished {
        OptimizeTaskOutcome outcome; // the one the result holds
        bool operator==(const TaskFinished &) const = default;
    };
    struct AdministratorRequesting {
        bool operator==(const AdministratorRequesting &) const = default;
    };
    struct AdministratorFinished { // whatever the request's result
        bool operator==(const AdministratorFinished &) const = default;
    };

    std::variant<GlitchStarted, GlitchFinished, TaskStarted, TaskFinished, AdministratorRequesting,
        AdministratorFinished>
        event;

    bool operator==(const OptimizeProgress &) const = default;
};

// Called from whichever thread runs the work.
using OptimizeProgressHandler = std::function<void(const OptimizeProgress &)>;

// The handler itself, or one that drops every event when none was given.
[[nodiscard]] OptimizeProgressHandler reportingTo(const OptimizeProgressHandler &handler);

enum class OptimizeExecutionMode {
    assessOnly, // the check-only run: nothing changes
    executeUserScope,
};

struct OptimizeEngineConfiguration {
    std::string home; // canonical (NoFollowFS::canonicalHome)
    std::uint32_t uid = 0;
    OptimizeExecutionMode mode = OptimizeExecutionMode::assessOnly;
    std::set<TuneUpTask> skippedTasks; // reported as skipped, never run
    XdgHomes xdg = {}; // where the home keeps what the tasks look at

    bool operator==(const OptimizeEngineConfiguration &) const = default;
};

} // namespace quarnvel
