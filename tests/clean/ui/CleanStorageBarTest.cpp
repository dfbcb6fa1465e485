/*
 * Checks the storage bar at two levels: the static pieces() gets a width, a disk and segments
 * directly, while whole widgets over a fixed disk are asked for their legend, tooltips and
 * accessible name. Those widgets come from Bar, which resizes and measures on construction, so the
 * capacity is known before a test sets segments.
 */
#include "clean/ui/CleanStorageBar.h"

#include "clean/engine/CleanNativeByteFormatter.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Segment = CleanStorageBar::Segment;

// The locale is pinned to en_US so that expected texts such as "2.5 GB" don't depend on the
// machine's settings.
QString bytes(std::int64_t count)
{
    return QString::fromStdString(CleanNativeByteFormatter::string(count, "en_US"));
}

// A bar over a fixed disk, laid out at a width.
struct Bar {
    // The bar's callback reaches disk and reads through this, so both are declared before the bar,
    // and a Bar must not be copied or moved.
    std::optional<VolumeCapacity> disk;
    int reads = 0;
    CleanStorageBar bar {bytes, [this] {
                             ++reads;
                             return disk;
                         }};

    Bar(std::optional<VolumeCapacity> value, int width)
        : disk(value)
    {
        bar.resize(width, 40);
        bar.measure();
    }
};

TEST(CleanStorageBar, PiecesKeepTheirMinimumsAndFreeTakesTheRest)
{
    const VolumeCapacity disk {1'000'000'000'000, 400'000'000'000};
    struct Case {
        const char *name;
        std::vector<Segment> segments;
        std::vector<double> widths; // Kept, segments, Free
    };
    // Each row adds up to 1000 with gaps of 2, and one unit stands for 1 GB. For two segments,
    // Kept is 600 - 100 - 50 = 450, less three gaps, so 444. One byte still gets a width of 6.
    // When 700 GB is selected out of 600 used, Kept stays at 4 and Free shrinks to 1000 - 4 - 700
    // - 4 = 292.
    const Case cases[] = {
        {"nothing selected", {}, {598, 400}},
        {"a tiny selection", {{CleanCategory::aiTools, 1}}, {590, 6, 400}},
        {"two segments",
            {{CleanCategory::appCachesAndLogs, 100'000'000'000}, {CleanCategory::systemData, 50'000'000'000}},
            {444, 100, 50, 400}},
        {"more than the used space", {{CleanCategory::developerTools, 700'000'000'000}}, {4, 700, 292}},
    };
    for (const Case &c : cases) {
        const auto rects = CleanStorageBar::pieces(1000, disk, c.segments);
        // A wrong count must end the test here, because the loop indexes widths by the position in
        // rects.
        ASSERT_EQ(rects.size(), c.widths.size()) << c.name;
        for (std::size_t index = 0; index < rects.size(); ++index) {
            EXPECT_NEAR(rects[index].width(), c.widths[index], 0.01) << c.name << " piece " << index;
            EXPECT_EQ(rects[index].height(), CleanStorageBar::barHeight);
            if (index > 0) {
                EXPECT_NEAR(rects[index].left(), rects[index - 1].right() + 2, 0.01) << c.name;
            }
        }
    }
}

TEST(CleanStorageBar, LegendTooltipsAndDescription)
{
    Bar wide({{1'000'000'000'000, 400'000'000'000}}, 900);
    wide.bar.setSegments({{CleanCategory::appCachesAndLogs, 2'000'000'000}, {CleanCategory::aiTools, 500'000'000}});
    // Kept is 1000 - 400 - 2.5 = 597.5 GB, which the formatter shows as 598 GB.
    EXPECT_EQ(wide.bar.legendTexts(),
        QStringList({"Kept 598 GB", "App caches & logs 2 GB", "AI tools 500 MB", "Free 400 GB"}));
    EXPECT_EQ(wide.bar.toolTipAt({1, 5}), "Kept: 598 GB");
    EXPECT_EQ(wide.bar.toolTipAt({899, 5}), "Free: 400 GB");
    EXPECT_EQ(wide.bar.accessibleName(), "Disk: 1 TB. Selected to clean: 2.5 GB. Free: 400 GB.");
    EXPECT_EQ(wide.bar.toolTipAt({1, 30}), "");

    Bar narrow({{1'000'000'000'000, 400'000'000'000}}, 200);
    narrow.bar.setSegments({{CleanCategory::appCachesAndLogs, 2'000'000'000}});
    EXPECT_EQ(narrow.bar.legendTexts(), QStringList({"Kept 598 GB", "Selected to clean 2 GB", "Free 400 GB"}));

    // Selected beyond the used space: nothing is kept; a negative free figure reads as zero.
    Bar over({{100'000, -5}}, 900);
    over.bar.setSegments({{CleanCategory::systemData, 500'000}});
    // Kept still has its minimum width at zero bytes, so x 1 hits it.
    EXPECT_EQ(over.bar.toolTipAt({1, 5}), "Kept: 0 KB");
    EXPECT_EQ(over.bar.legendTexts().back(), "Free 0 KB");
}

TEST(CleanStorageBar, DrawsNothingWithoutADisk)
{
    for (const std::optional<VolumeCapacity> &disk :
        {std::optional<VolumeCapacity> {}, std::optional(VolumeCapacity {0, 0})}) {
        Bar bar(disk, 900);
        // The constructor asked for a height of 40, so it is measuring without a usable disk that
        // collapses the bar.
        EXPECT_EQ(bar.bar.height(), 0);
        EXPECT_TRUE(bar.bar.legendTexts().isEmpty());
        EXPECT_EQ(bar.bar.toolTipAt({1, 5}), "");
    }
    Bar measured({{1000, 10}}, 900);
    EXPECT_EQ(measured.reads, 1);
    measured.bar.setSegments({{CleanCategory::aiTools, 5}});
    EXPECT_EQ(measured.reads, 1) << "the selection does not measure again";
}

} // namespace
} // namespace quarnvel
