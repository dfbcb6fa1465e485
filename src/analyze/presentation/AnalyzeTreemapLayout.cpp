/*
 * Turns the entries of one level into treemap tiles by a squarified layout, with entries too small
 * or too crowded to label merged into one aggregate tile. nativeLayout picks the path: grouped
 * nodes that go straight to place(), or a Build whose run() is repeated while labels do not fit.
 * Between passes the sole state that changes is the set of demoted ids, which run() reads to keep
 * those entries out of the individual tiles. run() sorts and weighs entries and hands nodes to
 * place(), which keeps their order. finish() has to come last, since it gives the aggregate tile
 * its id and member list.
 */
#include "analyze/presentation/AnalyzeTreemapLayout.h"

#include "foundation/StandardStringOrder.h"
#include "analyze/presentation/AnalyzeListPresentation.h"
#include "analyze/presentation/AnalyzeTreemapPresentation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_map>

namespace quarnvel::AnalyzeTreemapLayout {

namespace {

using AnalyzeListPresentation::saturatingAdd;

constexpr std::int64_t oneMiB = 1'048'576;
// From this total weight on, nativeLayout also demotes entries by their share of the total,
// whatever the size of their tile.
constexpr double largeTotal = 53'687'091'200.0; // 50 GiB
// The highest share of the total weight that demotion may bring the aggregate tile to.
constexpr double aggregateShareLimit = 0.3433333333333333;
// Compared with the shorter side of the aggregate tile after the gap inset.
constexpr double minimumAggregateSide = 42;

// The area in square units that earns one tile, and the bounds the resulting count is held to.
struct BudgetRow {
    double divisor;
    int minimum;
    int maximum;
};

// The cap is applied while the count is still a double, so a huge area cannot overflow the cast to
// int. With the row {48'000, 16, 24}, an area of 900,000 gives 18.75, floored to 18; 1,200,000
// gives 25, capped to 24; 100,000 gives 2, raised to 16. Zero, negative and non-finite areas get
// the minimum.
int budget(double area, BudgetRow row)
{
    if (!std::isfinite(area) || !(area > 0))
        return row.minimum;
    const double tiles = std::min(std::floor(area / row.divisor), static_cast<double>(row.maximum));
    return std::max(static_cast<int>(tiles), row.minimum);
}

// Picks the entries that compete for the reserved slots when run() has too many candidates. An
// incomplete entry counts even if some bytes are already known, while a partial one counts at
// exactly zero bytes and not when it is just a cloud placeholder.
bool isUnknownForTrim(const AnalyzeEntry &entry)
{
    const AnalyzeMeasurement &m = entry.measurement;
    return m.status == AnalyzeSizeStatus::incomplete
        || (m.status == AnalyzeSizeStatus::partial && m.displayBytes == 0 && !entry.cloudPlaceholderOnly);
}

// Breaks ties in the sorts below, so that equal sizes or weights give the same order on every
// call.
bool idBefore(const std::string &a, const std::string &b)
{
    return standardCompare(a, b) < 0;
}

// The area share an entry asks for. Known bytes stand for themselves, a negative size weighs
// nothing, and zero bytes get the unknown weight if the size is still open, so that the entry can
// have a visible tile before it is measured.
double weight(const AnalyzeEntry &entry, double unknown)
{
    const std::int64_t bytes = entry.measurement.displayBytes;
    if (bytes > 0)
        return static_cast<double>(bytes);
    if (bytes < 0)
        return 0;
    return AnalyzeListPresentation::isUnknownSize(entry) ? unknown : 0;
}

// Leaves colorIndex unset; run() numbers the folders itself because the number depends on their
// order. The weight is passed in separately from the size, as an entry of unknown size has weight
// but no bytes to show.
Node entryNode(const AnalyzeEntry &entry, double entryWeight)
{
    Node node;
    node.id = entry.id;
    node.entry = entry;
    node.memberIDs = {entry.id};
    node.title = entry.name;
    node.size = entry.measurement.displayBytes;
    node.kind = AnalyzeTreemapSemanticRules::kindOf(entry);
    node.weight = entryWeight;
    return node;
}

double area(const AnalyzeTreemapRect &rect)
{
    return rect.width * rect.height;
}

// Everything one layout call keeps between its builds.
// One placement, with the entries its aggregate tile stands for.
struct Placement {
    std::vector<AnalyzeTreemapTile> tiles;
    double aggregated = 0; // the aggregate tile's weight, 0 without one
    // Points into the entries of the Build, so it is valid only as long as that vector is.
    std::vector<const AnalyzeEntry *> aggregateMembers;
};

// The fixed inputs of one nativeLayout call plus the demoted ids. It is filled by position, so the
// order of the fields must match the initializer in nativeLayout.
struct Build {
    // Held by reference, and the placements point into it: the vector must outlive the Build and
    // stay unchanged.
    const std::vector<AnalyzeEntry> &entries;
    double unknown;
    int budget;
    std::optional<AnalyzeKind> tint;
    // The sum of the weights of the entries, not of their bytes; unknown sizes are included at
    // their unknown weight.
    double total;
    AnalyzeTreemapRect rect;
    double gap;
    // Ids that run() must put among the small entries whatever their size. nativeLayout only adds
    // to it, so a demotion is not taken back in a later pass.
    std::set<std::string> demoted;

    [[nodiscard]] double weightOf(const AnalyzeEntry &entry) const { return weight(entry, unknown); }

    // The aggregate tile's members and id are filled in by finish(), once the label passes
    // have settled: they do not change the placement, and listing thousands of ids in every
    // pass would.
    [[nodiscard]] Placement run() const
    {
        // Entries are split into candidates for a tile of their own and small ones for the
        // aggregate. Demotion is tested first so that it overrides size and status. Entries with
        // open sizes become candidates without reaching 1 MiB, because their bytes say little yet.
        std::vector<const AnalyzeEntry *> candidates;
        std::vector<const AnalyzeEntry *> small;
        for (const AnalyzeEntry &entry : entries) {
            const AnalyzeMeasurement &m = entry.measurement;
            bool candidate = false;
            if (!demoted.empty() && demoted.contains(entry.id))
                candidate = false;
            else if (m.status == AnalyzeSizeStatus::incomplete)
                candidate = true;
            else if (m.status == AnalyzeSizeStatus::partial && m.displayBytes == 0)
                candidate = !entry.cloudPlaceholderOnly;
            else
                candidate = m.displayBytes >= oneMiB;
            (candidate ? candidates : small).push_back(&entry);
        }

        // Keeps the aggregate from dominating the map. While the small entries weigh over a third
        // of the total and the budget has room, the first one that is not demoted gets its own
        // tile. With a total of 300 and small entries of 120, promoting 15 leaves 105, still above
        // 100; promoting 10 more leaves 95 and the loop ends. Demoted entries are passed over, or
        // the label passes would be undone.
        double smallWeight = 0;
        for (const AnalyzeEntry *entry : small)
            smallWeight += weightOf(*entry);
        if (total / 3 < smallWeight) {
            while (static_cast<int>(candidates.size()) < budget) {
                auto next = std::ranges::find_if(
                    small, [this](const AnalyzeEntry *entry) { return !demoted.contains(entry->id); });
                if (next == small.end())
                    break;
                // The pointer is copied out first because erase() invalidates the iterator.
                const AnalyzeEntry *promoted = *next;
                small.erase(next);
                candidates.push_back(promoted);
                smallWeight -= weightOf(*promoted);
                if (!(smallWeight > total / 3))
                    break;
            }
        }

        const bool overflow = static_cast<int>(candidates.size()) > budget;
        // Too many candidates: about a sixth of the budget is held for entries of unknown size,
        // which could otherwise be crowded out by known ones. With a budget of 24, 40 known and 10
        // unknown entries, 4 slots are reserved, 20 known and 4 unknown entries stay, and the
        // other 26 join the small ones. Both lists keep the order of the candidates, so the cut
        // falls on the later entries.
        if (overflow) {
            std::vector<const AnalyzeEntry *> unknownSize;
            std::vector<const AnalyzeEntry *> others;
            for (const AnalyzeEntry *entry : candidates)
                (isUnknownForTrim(*entry) ? unknownSize : others).push_back(entry);
            std::size_t reserve = 0;
            if (budget < 6)
                reserve = unknownSize.empty() ? 0 : 1;
            else
                reserve = std::min(static_cast<std::size_t>(budget / 6), unknownSize.size());
            const std::size_t keepOthers
                = std::min(static_cast<std::size_t>(std::max(budget - static_cast<int>(reserve), 0)), others.size());
            const std::size_t keepUnknown = std::min(reserve, unknownSize.size());
            candidates.assign(others.begin(), others.begin() + static_cast<std::ptrdiff_t>(keepOthers));
            candidates.insert(
                candidates.end(), unknownSize.begin(), unknownSize.begin() + static_cast<std::ptrdiff_t>(keepUnknown));
            small.insert(small.end(), others.begin() + static_cast<std::ptrdiff_t>(keepOthers), others.end());
            small.insert(
                small.end(), unknownSize.begin() + static_cast<std::ptrdiff_t>(keepUnknown), unknownSize.end());
        }
        // place() keeps this order, and squarified rows come out best from large to small. After a
        // trim the weight decides, which puts unknown sizes among the known ones at their unknown
        // weight; otherwise the bytes decide and entries at zero bytes go behind those with a
        // positive size.
        std::ranges::stable_sort(candidates, [this, overflow](const AnalyzeEntry *a, const AnalyzeEntry *b) {
            if (overflow) {
                const double wa = weightOf(*a);
                const double wb = weightOf(*b);
                if (wa != wb)
                    return wa > wb;
            } else if (a->measurement.displayBytes != b->measurement.displayBytes) {
                return a->measurement.displayBytes > b->measurement.displayBytes;
            }
            return idBefore(a->id, b->id);
        });

        std::vector<Node> nodes;
        // Folders are numbered in tile order, starting at 0, so neighbouring folders get
        // consecutive colour indexes.
        int folderNumber = 0;
        const auto addEntry = [&](const AnalyzeEntry &entry) {
            Node node = entryNode(entry, weightOf(entry));
            if (node.kind == AnalyzeKind::folder)
                node.colorIndex = folderNumber++;
            nodes.push_back(std::move(node));
        };
        for (const AnalyzeEntry *entry : candidates)
            addEntry(*entry);

        std::optional<std::size_t> aggregateIndex;
        // A single small entry is shown as itself, since an aggregate of one would hide its name
        // without saving a tile. This also means that a demoted entry can still have its own tile.
        if (small.size() == 1 && weightOf(*small.front()) > 0) {
            addEntry(*small.front());
        } else {
            // Weight and size are summed apart: entries of unknown size add to the weight but not
            // to the bytes shown. With no weight at all there is no aggregate tile.
            double smallTotal = 0;
            for (const AnalyzeEntry *entry : small)
                smallTotal += weightOf(*entry);
            if (smallTotal > 0) {
                Node aggregate;
                std::int64_t size = 0;
                for (const AnalyzeEntry *entry : small) {
                    if (entry->measurement.displayBytes > 0)
                        size = saturatingAdd(size, entry->measurement.displayBytes);
                }
                const std::size_t count = small.size();
                aggregate.title = std::to_string(count) + (count == 1 ? " item" : " items");
                aggregate.size = size;
                aggregate.kind = AnalyzeKind::other;
                aggregate.weight = smallTotal;
                aggregate.aggregateTintKind = tint;
                // Taken before the push, so it is the position of the aggregate, which is the last
                // node.
                aggregateIndex = nodes.size();
                nodes.push_back(std::move(aggregate));
            }
        }

        // The aggregate may be missing from the tiles even though its node exists, because place()
        // can return fewer tiles than nodes.
        std::vector<AnalyzeTreemapTile> tiles = place(nodes, rect, gap);
        const auto other = std::ranges::find_if(tiles, [](const AnalyzeTreemapTile &tile) { return tile.isOther(); });
        if (!aggregateIndex || other == tiles.end())
            return {std::move(tiles), 0.0, {}};
        // An aggregate tile below 42 on its shorter side is dropped and the remaining nodes are
        // placed again, so they fill the whole rectangle. Its members then have no tile, and the
        // aggregated weight is reported as 0, which is where the next demotion sum starts.
        if (std::min(other->rect.width, other->rect.height) < minimumAggregateSide) {
            nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(*aggregateIndex));
            return {place(nodes, rect, gap), 0.0, {}};
        }
        return {std::move(tiles), nodes[*aggregateIndex].weight, std::move(small)};
    }

    // The tiles with the aggregate's member ids in ascending order and its id.
    [[nodiscard]] std::vector<AnalyzeTreemapTile> finish(Placement placement) const
    {
        // Without an aggregate tile there is nothing to fill in and the tiles go back as they are.
        const auto aggregate = std::ranges::find_if(
            placement.tiles, [](const AnalyzeTreemapTile &tile) { return tile.isOther(); });
        if (aggregate == placement.tiles.end())
            return std::move(placement.tiles);
        std::vector<const AnalyzeEntry *> &members = placement.aggregateMembers;
        if (std::ranges::all_of(members, [](const AnalyzeEntry *entry) {
                return std::ranges::all_of(entry->id, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
            }))
            std::ranges::sort(members, {}, &AnalyzeEntry::id); // byte order is the standard order for ASCII
        else
            std::ranges::stable_sort(
                members, [](const AnalyzeEntry *a, const AnalyzeEntry *b) { return idBefore(a->id, b->id); });
        // The ids are sorted by now, so the identity made from them does not depend on the order
        // in which run() collected the members.
        aggregate->memberIDs.reserve(members.size());
        for (const AnalyzeEntry *entry : members)
            aggregate->memberIDs.push_back(entry->id);
        aggregate->id = "aggregate:" + AnalyzeListPresentation::aggregateIdentity(aggregate->memberIDs);
        return std::move(placement.tiles);
    }
};

// The smallest tile that can carry a label. With inclusive set, a tile of exactly this size
// passes; without it both sides must be larger. A tile 72 wide therefore fails at regular density,
// while one 82 by 34 passes at compact.
struct MinimumLabelTile {
    double width;
    double height;
    bool inclusive;

    [[nodiscard]] bool admits(double w, double h) const
    {
        return inclusive ? (w >= width && h >= height) : (w > width && h > height);
    }
};

MinimumLabelTile minimumLabelTile(AnalyzeTreemapDensity density)
{
    switch (density) {
    case AnalyzeTreemapDensity::regular: return {72, 34, false};
    case AnalyzeTreemapDensity::compact: return {82, 34, true};
    case AnalyzeTreemapDensity::tight: return {100, 42, true};
    }
    return {72, 34, false};
}

// The worst aspect ratio in a row of areas laid along a side, lower being better. For side 10 and
// areas 20 and 10 the row is 3 thick and the tiles are 6.67 and 3.33 long; the formula takes the
// larger of 100*20/900 = 2.22 and 900/(100*10) = 0.9, so 2.22. An empty row, a zero area or a side
// without length counts as infinitely bad, which also avoids dividing by zero.
double worst(const std::vector<double> &row, double side)
{
    if (!(side > 0) || row.empty())
        return std::numeric_limits<double>::infinity();
    const auto [smallest, largest] = std::ranges::minmax(row);
    if (!(smallest > 0))
        return std::numeric_limits<double>::infinity();
    double sum = 0;
    for (const double value : row)
        sum += value;
    const double s2 = side * side;
    return std::max(s2 * largest / (sum * sum), (sum * sum) / (s2 * smallest));
}

} // namespace

// The usual number of tiles for a map. Tighter densities get lower bounds; the return after the
// switch covers values outside the enum.
int nativeTileBudget(double area, AnalyzeTreemapDensity density)
{
    switch (density) {
    case AnalyzeTreemapDensity::regular: return budget(area, {48'000, 16, 24});
    case AnalyzeTreemapDensity::compact: return budget(area, {52'000, 12, 18});
    case AnalyzeTreemapDensity::tight: return budget(area, {50'000, 8, 12});
    }
    return 16;
}

// The larger budget, used in nativeLayout both as the limit beyond which a dominant file type is
// grouped and as the budget when it is not.
int nativeExtendedTileBudget(double area, AnalyzeTreemapDensity density)
{
    switch (density) {
    case AnalyzeTreemapDensity::regular: return budget(area, {7'000, 24, 180});
    case AnalyzeTreemapDensity::compact: return budget(area, {8'500, 18, 140});
    case AnalyzeTreemapDensity::tight: return budget(area, {10'000, 12, 96});
    }
    return 24;
}

// Scales the weight with the known sizes, so an unmeasured entry is visible without outweighing
// the largest. With a largest entry of 2 GiB in a sum of 3 GiB, a hundredth of the largest is
// 20.48 MiB and is used as it is. Without known sizes the lower bound of 1 MiB applies, so the
// result is positive.
std::int64_t nativeUnknownWeight(const std::vector<AnalyzeEntry> &entries)
{
    std::int64_t sum = 0;
    std::int64_t largest = 0;
    for (const AnalyzeEntry &entry : entries) {
        const std::int64_t bytes = entry.measurement.displayBytes;
        if (bytes > 0) {
            sum = saturatingAdd(sum, bytes);
            largest = std::max(largest, bytes);
        }
    }
    return std::clamp(std::min(sum / 2, largest / 100), oneMiB, 50 * oneMiB);
}

// Makes one node per non-empty group. A group of one becomes a plain entry node, which keeps the
// entry and its name; its weight is held at zero or above so that it cannot reduce the sum in
// place(). Larger groups have no entry, and their id is built from kind, label and the sorted
// member ids, so it changes when the members do.
std::vector<Node> semanticNodes(const std::vector<AnalyzeTreemapSemanticRules::Group> &groups)
{
    std::vector<Node> nodes;
    for (const auto &group : groups) {
        if (group.members.empty())
            continue;
        if (group.members.size() == 1) {
            const AnalyzeEntry &only = group.members.front();
            nodes.push_back(entryNode(only, static_cast<double>(std::max<std::int64_t>(only.measurement.displayBytes, 0))));
            continue;
        }
        Node node;
        for (const AnalyzeEntry &member : group.members)
            node.memberIDs.push_back(member.id);
        node.memberIDs = AnalyzeListPresentation::sortedIDs(std::move(node.memberIDs));
        node.id = "semantic:" + std::string(toString(group.key.kind)) + ":" + group.key.fileTypeLabel.value_or("")
            + ":" + AnalyzeListPresentation::aggregateIdentity(node.memberIDs);
        node.title = group.title();
        node.size = group.size();
        node.kind = group.key.kind;
        node.semanticGroupKind = group.key.kind;
        node.weight = static_cast<double>(node.size);
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Fills rows along the shorter side of the free space and closes a row when the next node would
// worsen its worst ratio. In a rectangle of 100 by 50 with weights 3 and 1 the areas are 3750 and
// 1250. The first alone scores 1.5, both together 8, so the first takes a row of its own, 75 by
// 50, and the second gets the remaining 25 by 50. The result is empty if the weights do not add up
// to more than zero or the rectangle has no finite positive area.
std::vector<AnalyzeTreemapTile> place(const std::vector<Node> &nodes, const AnalyzeTreemapRect &rect, double gap)
{
    double sum = 0;
    for (const Node &node : nodes)
        sum += node.weight;
    const double rectArea = area(rect);
    if (!(sum > 0) || !std::isfinite(rectArea) || !(rectArea > 0))
        return {};
    std::vector<double> areas;
    areas.reserve(nodes.size());
    for (const Node &node : nodes)
        areas.push_back(rectArea * node.weight / sum);

    // Two neighbours each give up half, which makes one full gap between them; the outer edge of
    // the map shows half a gap. A negative or non-finite gap counts as none.
    const double halfGap = std::isfinite(gap) ? std::max(gap, 0.0) / 2 : 0;
    std::vector<AnalyzeTreemapTile> tiles;
    tiles.reserve(nodes.size());
    AnalyzeTreemapRect free = rect;

    // Places the nodes from first up to but not including end, then cuts their strip off the free
    // space. When the free space is used up it adds no tiles, so trailing nodes can go without
    // one.
    const auto layoutRow = [&](std::size_t first, std::size_t end) {
        if (first == end || !(free.width > 0) || !(free.height > 0))
            return;
        double rowArea = 0;
        for (std::size_t i = first; i < end; ++i)
            rowArea += areas[i];
        const bool column = free.width >= free.height;
        const double side = column ? free.height : free.width;
        // The cap keeps rounding from pushing the strip past the free space.
        const double thickness = std::min(column ? free.width : free.height, rowArea / side);
        // Avoids dividing by zero when the areas of the row add up to nothing.
        const double divisor = std::max(thickness, std::numeric_limits<double>::denorm_min());
        double position = column ? free.y : free.x;
        double used = 0;
        for (std::size_t i = first; i < end; ++i) {
            // The last tile takes what is left of the side, so rounding errors do not leave a
            // sliver at the end of the strip.
            const double length = i + 1 == end ? side - used : areas[i] / divisor;
            used += length;
            const double along = std::max(length, 0.0);
            AnalyzeTreemapRect cell = column ? AnalyzeTreemapRect {free.x, position, thickness, along}
                                             : AnalyzeTreemapRect {position, free.y, along, thickness};
            position += length;
            // Limited to half the shorter side, so a very thin cell shrinks to zero instead of
            // getting a negative size.
            const double inset = std::min(halfGap, std::max(std::min(cell.width, cell.height) / 2, 0.0));
            const Node &node = nodes[i];
            tiles.push_back({node.id, node.entry,
                {cell.x + inset, cell.y + inset, cell.width - 2 * inset, cell.height - 2 * inset}, node.memberIDs,
                node.title, node.size, node.kind, node.colorIndex, node.semanticGroupKind, node.aggregateTintKind});
        }
        if (column) {
            free.x += thickness;
            free.width = std::max(free.width - thickness, 0.0);
        } else {
            free.y += thickness;
            free.height = std::max(free.height - thickness, 0.0);
        }
    };

    std::size_t rowStart = 0;
    std::vector<double> row;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (!row.empty()) {
            // Must be read anew for each node, since layoutRow shrinks the free space; it is the
            // same side that layoutRow will use.
            const double side = std::min(free.width, free.height);
            std::vector<double> grown = row;
            grown.push_back(areas[i]);
            // An equal score still extends the row. Two infinite scores compare as equal, so once
            // a node of zero area has opened a row, the nodes after it join that row.
            if (!(worst(grown, side) <= worst(row, side))) {
                layoutRow(rowStart, i);
                rowStart = i;
                row.clear();
            }
        }
        row.push_back(areas[i]);
    }
    // The loop closes a row only when a further node arrives, so the last row is still open here.
    layoutRow(rowStart, nodes.size());
    return tiles;
}

std::vector<AnalyzeTreemapTile> nativeLayout(const std::vector<AnalyzeEntry> &entries, const AnalyzeTreemapRect &rect,
    AnalyzeTreemapDensity density, bool groupsByKind, double gap, const NameWidth &measuredNameWidth)
{
    // The controller passes its visible entries, already in display order.
    std::vector<AnalyzeEntry> sorted;
    if (!AnalyzeListPresentation::isVisibleInDisplayOrder(entries))
        sorted = AnalyzeListPresentation::visibleEntries(entries);
    const std::vector<AnalyzeEntry> &visible = sorted.empty() ? entries : sorted;
    if (visible.empty())
        return {};
    const double rectArea = area(rect);
    const int extended = nativeExtendedTileBudget(rectArea, density);
    int tileBudget = nativeTileBudget(rectArea, density);
    // Grouping by kind is tried before single tiles. A dominant file type replaces the entries
    // only if there are more of them than the extended budget; failing that, 60 or more files of
    // similar size are grouped; failing that, a dominant type just raises the budget. At regular
    // density and an area of 1,050,000 the extended budget is 150, so 100 files of one type with
    // uneven sizes keep single tiles, with a budget of 150 instead of 21.
    if (groupsByKind) {
        const auto dominant = AnalyzeTreemapSemanticRules::dominantGroups(visible);
        if (dominant && static_cast<std::size_t>(extended) < visible.size())
            return place(semanticNodes(*dominant), rect, gap);
        if (const auto uniform = AnalyzeTreemapSemanticRules::uniformGroups(visible, 60))
            return place(semanticNodes(*uniform), rect, gap);
        if (dominant)
            tileBudget = extended;
    }

    const double unknown = static_cast<double>(nativeUnknownWeight(visible));
    double total = 0;
    for (const AnalyzeEntry &entry : visible)
        total += weight(entry, unknown);
    // The shares below divide by the total, so it must be finite and above zero.
    if (!(total > 0) || !std::isfinite(total))
        return {};

    // Kept across the passes, so a name is not measured again when its tile only changes size.
    std::unordered_map<std::string, double> nameWidths;
    Build build {visible, unknown, tileBudget, AnalyzeTreemapSemanticRules::aggregateTintKind(visible), total, rect,
        gap, {}};
    Placement placement = build.run();
    // Refers to the member, so after each assignment to placement below it shows the new tiles.
    const std::vector<AnalyzeTreemapTile> &tiles = placement.tiles;
    // Counted once, on the first placement; it later serves as the upper limit of passes.
    const auto entryTileCount
        = static_cast<int>(std::ranges::count_if(tiles, [](const AnalyzeTreemapTile &tile) { return !tile.isOther(); }));
    if (entryTileCount == 0)
        return build.finish(std::move(placement));

    const MinimumLabelTile minimum = minimumLabelTile(density);
    // The first entry in display order is exempt from demotion, so the map keeps at least this one
    // as a candidate.
    const std::string &largestID = visible.front().id;
    // Each pass looks for tiles whose label does not fit, demotes some of them and lays out again,
    // as the space set free changes the other tiles and may let further entries in. It ends when
    // nothing more can be demoted, when fewer than two entry tiles are left, or at the pass limit.
    for (int pass = 0;;) {
        // These pointers, and those in crowded, refer to the current tiles and must not be used
        // once placement is assigned again.
        std::vector<const AnalyzeTreemapTile *> current;
        for (const AnalyzeTreemapTile &tile : tiles) {
            if (!tile.isOther())
                current.push_back(&tile);
        }
        if (current.size() < 2)
            return build.finish(std::move(placement));
        ++pass;

        std::vector<std::pair<double, const AnalyzeTreemapTile *>> crowded;
        for (const AnalyzeTreemapTile *tile : current) {
            // An entry already demoted can still have a tile as the only small one; marking it
            // again would change nothing and just use up passes.
            if (tile->id == largestID || build.demoted.contains(tile->id))
                continue;
            const AnalyzeEntry &entry = *tile->entry;
            const double w = build.weightOf(entry);
            bool isCrowded = false;
            const double width = tile->rect.width;
            const double height = tile->rect.height;
            // In very large levels a share of 0.1% or less is enough for demotion: with a total of
            // 100 GiB that means entries up to 102.4 MiB.
            if (total >= largeTotal && w / total <= 0.001) {
                isCrowded = true;
            } else if (!std::isfinite(width) || !std::isfinite(height) || width < 0 || height < 0) {
                isCrowded = true;
            } else if (!minimum.admits(width, height)) {
                // A tile this large stays even if its name has to be cut, and the name is not
                // measured.
                isCrowded = true;
            } else if (width >= 182 && height >= 88) {
                isCrowded = false;
            } else {
                // Measuring is left to the last case, for tiles that are neither clearly too small
                // nor clearly large enough.
                auto cached = nameWidths.find(entry.id);
                if (cached == nameWidths.end())
                    cached = nameWidths.emplace(entry.id, measuredNameWidth(entry.name)).first;
                const bool unknownSize
                    = entry.measurement.status == AnalyzeSizeStatus::incomplete && entry.measurement.displayBytes <= 0;
                isCrowded = AnalyzeTreemapPresentation::nameIsTruncated(cached->second, width, unknownSize);
            }
            if (isCrowded)
                crowded.emplace_back(w, tile);
        }
        // Lightest first, so that as many crowded tiles as possible fit under the share limit.
        std::ranges::stable_sort(crowded, [](const auto &a, const auto &b) {
            if (a.first != b.first)
                return a.first < b.first;
            return idBefore(a.second->id, b.second->id);
        });

        double aggregated = placement.aggregated;
        std::vector<std::string> marked;
        for (const auto &[w, tile] : crowded) {
            // With a total of 1000, an aggregate of 300 and crowded weights of 20, 20 and 30, the
            // first two bring it to 340, a share of 0.34, and are marked; the third would make
            // 0.37 and keeps its tile.
            if ((aggregated + w) / total <= aggregateShareLimit) {
                marked.push_back(tile->id);
                aggregated += w;
            }
        }
        if (marked.empty())
            return build.finish(std::move(placement));
        build.demoted.insert(marked.begin(), marked.end());
        placement = build.run();
        // Bounds the number of passes by the number of entry tiles first placed, even if new
        // entries keep moving up into the free slots.
        if (pass == entryTileCount)
            return build.finish(std::move(placement));
    }
}

} // namespace quarnvel::AnalyzeTreemapLayout
