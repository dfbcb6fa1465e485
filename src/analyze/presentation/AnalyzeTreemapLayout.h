#pragma once

#include "analyze/presentation/AnalyzeTreemapSemanticRules.h"
#include "analyze/presentation/AnalyzeTreemapTile.h"

#include <functional>
#include <string>
#include <vector>

namespace quarnvel {

// The squarified treemap of the visible entries of one level: pure and deterministic, so
// the same entries, rectangle and name measure always give the same tiles.
namespace AnalyzeTreemapLayout {

// The width a name takes on its tile label; injected so the layout needs no font system.
using NameWidth = std::function<double(const std::string &name)>;

// A tile before placement.
struct Node {
    std::string id;
    std::optional<AnalyzeEntry> entry;
    std::vector<std::string> memberIDs;
    std::string title;
    std::int64_t size = 0;
    AnalyzeKind kind = AnalyzeKind::other;
    double weight = 0; // the share of the area the node asks for
    std::optional<int> colorIndex;
    std::optional<AnalyzeKind> semanticGroupKind;
    std::optional<AnalyzeKind> aggregateTintKind;
};

[[nodiscard]] int nativeTileBudget(double area, AnalyzeTreemapDensity density);
[[nodiscard]] int nativeExtendedTileBudget(double area, AnalyzeTreemapDensity density);
// The weight an entry of still unknown size gets: between 1 MiB and 50 MiB.
[[nodiscard]] std::int64_t nativeUnknownWeight(const std::vector<AnalyzeEntry> &entries);
[[nodiscard]] std::vector<Node> semanticNodes(const std::vector<AnalyzeTreemapSemanticRules::Group> &groups);
// Places the nodes in their order; a tile is its node's share of the rectangle, inset by
// half the gap.
[[nodiscard]] std::vector<AnalyzeTreemapTile> place(
    const std::vector<Node> &nodes, const AnalyzeTreemapRect &rect, double gap);
[[nodiscard]] std::vector<AnalyzeTreemapTile> nativeLayout(const std::vector<AnalyzeEntry> &entries,
    const AnalyzeTreemapRect &rect, AnalyzeTreemapDensity density, bool groupsByKind, double gap,
    const NameWidth &measuredNameWidth);

} // namespace AnalyzeTreemapLayout

} // namespace quarnvel
