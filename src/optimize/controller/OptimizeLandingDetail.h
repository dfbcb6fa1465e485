#pragma once

#include "optimize/engine/OptimizeRunTypes.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

namespace quarnvel {

class OptimizeController;

// The one-line progress text under the Optimize landing while a run is under way.
struct OptimizeLandingDetail {
    // What the text is made of.
    struct Step {
        bool administratorRequesting = false;
        std::vector<QuickFixOutcome> glitches;
        std::size_t outcomeCount = 0;
        std::optional<TuneUpTask> currentTask;
        std::optional<QuickFixService> currentGlitch;
        OptimizeExecutionMode lastMode = OptimizeExecutionMode::assessOnly;
        std::size_t taskTotal = 0; // the tasks of a full run on this system
    };

    // "Refreshing Spotlight · 2 / 21"; the counter never passes the total.
    [[nodiscard]] static QString runningDetail(const Step &step);
    [[nodiscard]] static QString runningDetail(const OptimizeController &optimize);
};

} // namespace quarnvel
