#pragma once

#include "optimize/engine/TuneUpTask.h"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace quarnvel {

// What the Optimize landing shows, taken from the Optimize controller each time it publishes.
struct OptimizeLandingState {
    enum class Phase { idle, running, stopping, summary, details };

    Phase phase = Phase::idle;
    QString headline {};
    QString summary {};
    // What runs now, while busy.
    QString runningDetail {};
    bool hasResult = false;
    // What a run does, in its order, while idle.
    std::vector<TuneUpTask> tasks {};
    // The task that runs now, while busy.
    std::optional<TuneUpTask> currentTask {};

    [[nodiscard]] bool isBusy() const { return phase == Phase::running || phase == Phase::stopping; }
};

// What the landing's buttons ask of the Optimize controller.
struct OptimizeLandingActions {
    // Starts a run in the user-scope execution mode.
    std::function<void()> start = [] {};
    // Publishes the stopping phase at once, then cancels the running task.
    std::function<void()> stop = [] {};
    std::function<void()> showDetails = [] {};
    std::function<void()> resetToIdle = [] {};
};

} // namespace quarnvel
