/*
 * Converts a raw integer to a density, or none outside 0 to 2.
 */
#include "analyze/presentation/AnalyzeTreemapTile.h"

namespace quarnvel {

std::optional<AnalyzeTreemapDensity> analyzeTreemapDensity(int rawValue)
{
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return static_cast<AnalyzeTreemapDensity>(rawValue);
}

} // namespace quarnvel
