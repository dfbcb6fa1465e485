/*
 * Filters the days per tool; a 0 leaves its tool without an entry.
 */
#include "aitools/engine/AIToolRetention.h"

namespace quarnvel {

AIToolRetention::AIToolRetention(const std::map<AIToolID, int> &days)
{
    for (const auto &[tool, value] : days) {
        if (value >= minimumDays && value <= maximumDays)
            daysByTool.emplace(tool, value);
    }
}

} // namespace quarnvel
