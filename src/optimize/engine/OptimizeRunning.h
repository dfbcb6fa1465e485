#pragma once

#include "optimize/engine/OptimizeRunTypes.h"

#include <stop_token>
#include <vector>

namespace quarnvel {

// One Optimize run as the controller holds it: the real engine or the simulated one.
class OptimizeRunning {
public:
    virtual ~OptimizeRunning() = default;
    // Blocks for the whole run; never fails, every problem is an outcome. A stop ends the
    // run early with the outcomes gathered so far and cancelled set.
    [[nodiscard]] virtual OptimizeRunResult run(
        const std::vector<TuneUpTask> &taskIDs, const OptimizeProgressHandler &progress, std::stop_token stop)
        = 0;
};

} // namespace quarnvel
