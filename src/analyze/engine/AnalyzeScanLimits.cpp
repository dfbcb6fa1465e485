/*
 * Builds the budget of a longer scan: durations are held between 180 and 300 seconds; NaN or plus
 * infinity gives 30.
 */
#include "analyze/engine/AnalyzeScanLimits.h"

#include <algorithm>
#include <cmath>

namespace quarnvel {

AnalyzeScanLimits AnalyzeScanLimits::extendingWorkBudget() const
{
    double duration = 30;
    if (!std::isnan(maximumDuration) && maximumDuration != INFINITY)
        duration = std::min(std::max(maximumDuration, 180.0), 300.0);
    return {2'000'000, 256, duration, 100'000};
}

} // namespace quarnvel
