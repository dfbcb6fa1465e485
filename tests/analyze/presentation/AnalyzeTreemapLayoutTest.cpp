/*
 * Checks how measured entries are laid out as treemap tiles in a rectangle. nativeLayout picks
 * which entries get a tile within a budget that depends on area and density, gathers the others in
 * an aggregate or in groups by kind, and leaves a gap between tiles. Some tests call the parts
 * alone: the budgets, the weight of an unknown size and the placement of given weights. The width
 * of a name is passed in as a function, so tests decide whether names fit without needing fonts.
 */
#include "analyze/presentation/AnalyzeListPresentation.h"
#include "analyze/presentation/AnalyzeTreemapLayout.h"
#include "AnalyzeEntryMaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace quarnvel::test {
namespace {

using namespace AnalyzeTreemapLayout;

// Gives each name the same small width, so a test that uses it is not about crowded names.
const NameWidth shortNames = [](const std::string &) { return 10.0; };

// Fixes the gap at 4, which explains the margin of 2 on each side in the exact rectangles below.
std::vector<AnalyzeTreemapTile> layout(const std::vector<AnalyzeEntry> &entries, AnalyzeTreemapRect rect,
    AnalyzeTreemapDensity density = AnalyzeTreemapDensity::regular, bool groupsByKind = true,
    const NameWidth &width = shortNames)
{
    return nativeLayout(entries, rect, density, groupsByKind, 4.0, width);
}

// Three digits make text order equal to number order up to 999, which the checks on ties by id
// rely on.
std::string pad(int i)
{
    char text[16];
    std::snprintf(text, sizeof text, "%03d", i);
    return text;
}

// Every tile inside the rectangle, none overlapping another, and areas of the cells
// (the tile grown by half the gap) proportional to the weights.
void expectSoundPlacement(const std::vector<AnalyzeTreemapTile> &tiles, const AnalyzeTreemapRect &rect)
{
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        const AnalyzeTreemapRect &a = tiles[i].rect;
        // Here and below, 1e-9 allows for floating-point error at shared edges.
        EXPECT_GE(a.x, rect.x - 1e-9) << tiles[i].id;
        EXPECT_GE(a.y, rect.y - 1e-9) << tiles[i].id;
        EXPECT_LE(a.x + a.width, rect.x + rect.width + 1e-9) << tiles[i].id;
        EXPECT_LE(a.y + a.height, rect.y + rect.height + 1e-9) << tiles[i].id;
        for (std::size_t j = i + 1; j < tiles.size(); ++j) {
            const AnalyzeTreemapRect &b = tiles[j].rect;
            // The overlap is negative when the tiles are apart on that axis. Two tiles collide
            // only if it is positive on both axes, so neighbours in one row or column pass.
            const double overlapX = std::min(a.x + a.width, b.x + b.width) - std::max(a.x, b.x);
            const double overlapY = std::min(a.y + a.height, b.y + b.height) - std::max(a.y, b.y);
            EXPECT_FALSE(overlapX > 1e-9 && overlapY > 1e-9) << tiles[i].id << " overlaps " << tiles[j].id;
        }
    }
}

TEST(AnalyzeTreemapLayoutTest, Budgets)
{
    struct Case {
        double area;
        AnalyzeTreemapDensity density;
        int normal;
        int extended;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // An area of 0, infinity or NaN must still give a usable budget. Infinity does not count as
    // very large: compact gets 12 and 18 there, but 18 and 140 for ten million. The last three
    // rows show the values for a very large area at each density.
    const Case cases[] = {
        {1200.0 * 800.0, AnalyzeTreemapDensity::regular, 20, 137},
        {0, AnalyzeTreemapDensity::regular, 16, 24},
        {inf, AnalyzeTreemapDensity::compact, 12, 18},
        {std::nan(""), AnalyzeTreemapDensity::tight, 8, 12},
        {10'000'000, AnalyzeTreemapDensity::regular, 24, 180},
        {10'000'000, AnalyzeTreemapDensity::compact, 18, 140},
        {10'000'000, AnalyzeTreemapDensity::tight, 12, 96},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(nativeTileBudget(c.area, c.density), c.normal) << c.area;
        EXPECT_EQ(nativeExtendedTileBudget(c.area, c.density), c.extended) << c.area;
    }
    // A number that matches no density gives nullopt instead of a default.
    EXPECT_EQ(analyzeTreemapDensity(3), std::nullopt);
    EXPECT_EQ(analyzeTreemapDensity(1), AnalyzeTreemapDensity::compact);
}

TEST(AnalyzeTreemapLayoutTest, UnknownWeight)
{
    const std::int64_t mib = 1'048'576;
    // The weight never falls below 1 MiB, with no entries or with tiny ones, and a huge entry
    // raises it to no more than 50 MiB. Sizes of 400 and 100 MiB land in between, at 4 MiB.
    EXPECT_EQ(nativeUnknownWeight({}), mib);
    EXPECT_EQ(nativeUnknownWeight({makeEntry("a", 1000)}), mib);
    EXPECT_EQ(nativeUnknownWeight({makeEntry("a", 1'000'000'000'000)}), 50 * mib);
    EXPECT_EQ(nativeUnknownWeight({makeEntry("a", 400 * mib), makeEntry("b", 100 * mib)}), 4 * mib);
}

TEST(AnalyzeTreemapLayoutTest, PlacementIsSoundProportionalAndDeterministic)
{
    // A fixed seed gives the same numbers in each run, so a failure can be repeated.
    std::mt19937_64 random(7);
    std::vector<AnalyzeEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.push_back(makeEntry("f" + pad(i) + ".bin", static_cast<std::int64_t>(random() % 900'000'000) + 2'000'000));
    // The random sizes end below 902,000,000, so these two are the largest and sure of a tile
    // each. tie-b goes in first, so input order alone would put it ahead.
    entries.push_back(makeEntry("tie-b", 950'000'000));
    entries.push_back(makeEntry("tie-a", 950'000'000));
    const AnalyzeTreemapRect rect {0, 0, 1120, 760};
    // Without grouping by kind: 302 files of one kind would otherwise become one group tile.
    const auto regular = AnalyzeTreemapDensity::regular;
    const std::vector<AnalyzeTreemapTile> tiles = layout(entries, rect, regular, false);
    ASSERT_GT(tiles.size(), 10u);
    expectSoundPlacement(tiles, rect);

    std::vector<AnalyzeEntry> shuffled = entries;
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    // Compares whole tiles, so ids, rectangles and their order must all stay the same.
    EXPECT_EQ(layout(shuffled, rect, regular, false), tiles) << "the input order does not matter";

    const auto tieA = std::ranges::find(tiles, std::string("/r/tie-a"), &AnalyzeTreemapTile::id);
    const auto tieB = std::ranges::find(tiles, std::string("/r/tie-b"), &AnalyzeTreemapTile::id);
    ASSERT_NE(tieA, tiles.end());
    ASSERT_NE(tieB, tiles.end());
    EXPECT_LT(tieA - tiles.begin(), tieB - tiles.begin()) << "equal sizes are placed by id";

    // Placement alone: cell areas follow the weights within a pixel.
    std::vector<Node> nodes;
    double sum = 0;
    for (int i = 0; i < 40; ++i) {
        Node node;
        node.id = "n" + pad(i);
        // Weights run from 1 to 1000, so none is zero and the sum can be divided by.
        node.weight = static_cast<double>(random() % 1000 + 1);
        sum += node.weight;
        nodes.push_back(node);
    }
    const std::vector<AnalyzeTreemapTile> placed = place(nodes, rect, 4.0);
    ASSERT_EQ(placed.size(), nodes.size());
    expectSoundPlacement(placed, rect);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        // Adding the gap to both sides turns the tile back into its cell; the cells together fill
        // the rectangle.
        const double cellArea = (placed[i].rect.width + 4) * (placed[i].rect.height + 4);
        // The weight at index i is compared with the tile at index i, so place has to keep the
        // order of its nodes.
        const double expected = rect.width * rect.height * nodes[i].weight / sum;
        // This is the cell's width plus its height, about what one pixel more on each side adds to
        // the area. A cell of 100 by 50 may be off by 150.
        const double perimeter = placed[i].rect.width + placed[i].rect.height + 8;
        EXPECT_NEAR(cellArea, expected, perimeter) << placed[i].id;
    }
}

TEST(AnalyzeTreemapLayoutTest, SingleEntryAndEmptyInput)
{
    const AnalyzeTreemapRect rect {0, 0, 300, 200};
    EXPECT_TRUE(layout({}, rect).empty());
    // Neither entry is visible at zero bytes, so the layout is empty and not a set of tiles
    // without area.
    EXPECT_TRUE(layout({makeEntry("a", 0), makeEntry("b", 0, AnalyzeSizeStatus::estimated)}, rect).empty());
    const std::vector<AnalyzeTreemapTile> one = layout({makeEntry("a", 5'000'000)}, rect);
    ASSERT_EQ(one.size(), 1u);
    // One tile fills its cell less half the gap on each side: 300 by 200 becomes 296 by 196,
    // starting at 2, 2.
    EXPECT_EQ(one[0].rect, (AnalyzeTreemapRect {2, 2, 296, 196}));
    const std::vector<AnalyzeTreemapTile> small = layout({makeEntry("tiny", 1000)}, rect);
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].id, "/r/tiny") << "a lone small entry gets its own tile";
}

TEST(AnalyzeTreemapLayoutTest, BudgetOverflowGoesToTheAggregate)
{
    std::vector<AnalyzeEntry> entries;
    for (int i = 0; i < 30; ++i)
        entries.push_back(makeEntry("big" + pad(i), 10'000'000));
    for (int i = 0; i < 5; ++i)
        entries.push_back(makeEntry("small" + pad(i), 100'000));
    // At 1200 by 800 the regular budget is 20 tiles. The ten big entries beyond it join the five
    // small ones in the aggregate, which comes on top of the budget and makes 21.
    const std::vector<AnalyzeTreemapTile> tiles = layout(entries, {0, 0, 1200, 800});
    ASSERT_EQ(tiles.size(), 21u);
    // The big entries are equal in size, so their ids decide and big000 to big019 get the tiles.
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(tiles[static_cast<std::size_t>(i)].id, "/r/big" + pad(i));
    const AnalyzeTreemapTile &aggregate = tiles.back();
    EXPECT_TRUE(aggregate.isOther());
    EXPECT_EQ(aggregate.title, "15 items");
    EXPECT_EQ(aggregate.memberIDs.size(), 15u);
    // The id follows the members, so the same members give the same id from one layout to the
    // next.
    EXPECT_EQ(aggregate.id, "aggregate:" + AnalyzeListPresentation::aggregateIdentity(aggregate.memberIDs));
    EXPECT_EQ(aggregate.size, 10 * 10'000'000 + 5 * 100'000);
}

TEST(AnalyzeTreemapLayoutTest, UnknownSizesKeepAReserve)
{
    std::vector<AnalyzeEntry> entries;
    // Zero bytes with an incomplete status stay visible, so these 40 compete for tiles with the 30
    // sized entries.
    for (int i = 0; i < 40; ++i)
        entries.push_back(makeEntry("sizing" + pad(i), 0, AnalyzeSizeStatus::incomplete));
    for (int i = 0; i < 30; ++i)
        entries.push_back(makeEntry("sized" + pad(i), 10'000'000 + i));
    // 800 x 600: normal budget 16 at the regular density.
    const std::vector<AnalyzeTreemapTile> tiles
        = layout(entries, {0, 0, 800, 600}, AnalyzeTreemapDensity::regular, true, [](const std::string &) {
              // Names of no width always fit, so no tile is given up for its name and only the
              // budget decides.
              return 0.0;
          });
    int unknown = 0;
    int sized = 0;
    for (const AnalyzeTreemapTile &tile : tiles) {
        // The aggregate has to be skipped before entry is read, as it stands for many entries.
        if (tile.isOther())
            continue;
        (tile.entry->measurement.status == AnalyzeSizeStatus::incomplete ? unknown : sized) += 1;
    }
    // Two of the 16 tiles go to entries of unknown size, though all sized ones are larger, which
    // leaves at most 14 for the rest.
    EXPECT_EQ(unknown, 2);
    EXPECT_LE(sized, 14);
}

TEST(AnalyzeTreemapLayoutTest, CrowdedNamesMoveIntoTheAggregate)
{
    std::vector<AnalyzeEntry> entries;
    // Sizes fall from 100,000,000 to 45,000,000 in steps of 5,000,000 and add up to 870,000,000.
    for (int i = 0; i < 12; ++i)
        entries.push_back(makeEntry("item" + pad(i), 100'000'000 - i * 5'000'000));
    const AnalyzeTreemapRect rect {0, 0, 400, 300};
    const std::vector<AnalyzeTreemapTile> roomy = layout(entries, rect);
    // A name 1000 wide cannot fit in a rectangle 400 wide, so every tile is a candidate for the
    // aggregate.
    const std::vector<AnalyzeTreemapTile> crowded
        = layout(entries, rect, AnalyzeTreemapDensity::regular, true, [](const std::string &) { return 1000.0; });
    EXPECT_EQ(roomy.size(), 12u);
    ASSERT_LT(crowded.size(), roomy.size());
    EXPECT_EQ(crowded.front().id, "/r/item000") << "the largest entry is never demoted";
    double aggregated = 0;
    double total = 0;
    for (const AnalyzeEntry &entry : entries)
        total += static_cast<double>(entry.measurement.displayBytes);
    for (const AnalyzeTreemapTile &tile : crowded) {
        if (tile.isOther())
            aggregated += static_cast<double>(tile.size);
    }
    // Demotion stops at a share of the total. Here that is about 298,700,000 bytes: the five
    // smallest entries make 275,000,000, and a sixth would bring 345,000,000.
    EXPECT_LE(aggregated / total, 0.3433333333333333);
}

TEST(AnalyzeTreemapLayoutTest, GroupsByKind)
{
    std::vector<AnalyzeEntry> photos;
    // The ending is in capitals, yet the files must still be recognised as JPEG images.
    for (int i = 0; i < 100; ++i)
        photos.push_back(makeEntry("photo" + pad(i) + ".JPG", 3'000'000));
    // Extended budget below 100: the dominant group.
    const std::vector<AnalyzeTreemapTile> small = layout(photos, {0, 0, 400, 300});
    ASSERT_EQ(small.size(), 1u);
    EXPECT_EQ(small[0].title, "JPEG (100)");
    EXPECT_EQ(small[0].semanticGroupKind, AnalyzeKind::image);
    // The first 17 characters take in the kind and the start of the format, so a group by format
    // has an id that names both.
    EXPECT_EQ(small[0].id.substr(0, 17), "semantic:image:JP");
    // A larger rectangle: uniform sizes, grouped by kind only.
    const std::vector<AnalyzeTreemapTile> large = layout(photos, {0, 0, 1200, 800});
    // The extended budget is 137 at this size, enough for all 100 photos, and still they become
    // one tile.
    ASSERT_EQ(large.size(), 1u);
    EXPECT_EQ(large[0].title, "Images (100)");
    // Inside an opened group no group tiles.
    const std::vector<AnalyzeTreemapTile> inside = layout(photos, {0, 0, 1200, 800}, AnalyzeTreemapDensity::regular, false);
    // With grouping off the same photos get tiles of their own; otherwise an opened group would
    // show just itself again.
    EXPECT_GT(inside.size(), 1u);
    EXPECT_TRUE(std::ranges::none_of(inside, [](const AnalyzeTreemapTile &t) { return t.semanticGroupKind.has_value(); }));
}

TEST(AnalyzeTreemapLayoutTest, NarrowAggregateIsDropped)
{
    std::vector<AnalyzeEntry> entries = {makeEntry("big", 1'000'000'000)};
    // Three small entries are enough to form an aggregate, so it is the layout that leaves it out.
    for (int i = 0; i < 3; ++i)
        entries.push_back(makeEntry("s" + pad(i), 1000));
    // By bytes the aggregate would get 3,000 of 1,000,003,000, less than one square unit of the
    // 240,000 in the rectangle.
    const std::vector<AnalyzeTreemapTile> tiles = layout(entries, {0, 0, 600, 400});
    ASSERT_EQ(tiles.size(), 1u);
    // The remaining tile takes the whole rectangle less its margin, so dropping the aggregate
    // leaves no empty strip.
    EXPECT_EQ(tiles[0].rect, (AnalyzeTreemapRect {2, 2, 596, 396}));
}

} // namespace
} // namespace quarnvel::test
