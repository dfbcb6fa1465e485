#pragma once

#include "analyze/engine/AnalyzeEnums.h"
#include "analyze/engine/AnalyzeModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// How many tiles the treemap may show: regular shows the most.
enum class AnalyzeTreemapDensity { regular = 0, compact = 1, tight = 2 };

[[nodiscard]] std::optional<AnalyzeTreemapDensity> analyzeTreemapDensity(int rawValue);

struct AnalyzeTreemapRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    bool operator==(const AnalyzeTreemapRect &) const = default;
};

// One placed tile: an entry, the aggregate of what got no tile of its own, or a group of
// entries of one kind.
struct AnalyzeTreemapTile {
    std::string id;
    std::optional<AnalyzeEntry> entry;
    AnalyzeTreemapRect rect; // already shrunk by the gap
    std::vector<std::string> memberIDs; // ascending for aggregate and group tiles
    std::string title;
    std::int64_t size = 0;
    AnalyzeKind kind = AnalyzeKind::other;
    std::optional<int> colorIndex; // running number of folder tiles
    std::optional<AnalyzeKind> semanticGroupKind;
    std::optional<AnalyzeKind> aggregateTintKind;

    [[nodiscard]] bool isOther() const { return !entry; }
    bool operator==(const AnalyzeTreemapTile &) const = default;
};

} // namespace quarnvel
