#pragma once

#include "optimize/ui/OptimizeLandingState.h"

namespace quarnvel {

class OptimizeController;

// What the Optimize landing shows and does, taken from the controller.
[[nodiscard]] OptimizeLandingState optimizeLandingState(const OptimizeController &optimize);
[[nodiscard]] OptimizeLandingActions optimizeLandingActions(OptimizeController &optimize);

} // namespace quarnvel
