/*
 * Calls the treemap's rule functions directly on entries, numbers and colours made in memory, with
 * no scan and no widget. The files() helper builds the lists for the grouping rules, whose answers
 * depend on how many entries there are, how the bytes are shared out and whether the sizes are
 * final. The tests share no state.
 */
#include "analyze/presentation/AnalyzeTreemapPresentation.h"
#include "analyze/presentation/AnalyzeTreemapSemanticRules.h"
#include "AnalyzeEntryMaker.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quarnvel::test {
namespace {

using namespace AnalyzeTreemapSemanticRules;
using namespace AnalyzeTreemapPresentation;

// Names the entries f0, f1 and so on. A nonzero alternate goes to the odd indices, so files(60,
// "bin", 1'000'000, 2'000'000) holds thirty of each size.
std::vector<AnalyzeEntry> files(int count, const std::string &extension, std::int64_t bytes,
    std::int64_t alternate = 0)
{
    std::vector<AnalyzeEntry> out;
    for (int i = 0; i < count; ++i)
        out.push_back(makeEntry("f" + std::to_string(i) + "." + extension, alternate && i % 2 ? alternate : bytes));
    return out;
}

TEST(AnalyzeTreemapRulesTest, FileTypeLabels)
{
    struct Case {
        const char *name;
        std::optional<std::string> label;
    };
    const Case cases[] = {
        {"a.JPG", "JPEG"}, {"a.jpeg", "JPEG"}, {"a.tif", "TIFF"}, {"a.zip", "ZIP"}, {"a.png", "PNG"},
        {"a.txt", std::nullopt}, {"noextension", std::nullopt}, {"photos.jpg/", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(fileTypeLabel(makeEntry(c.name, 10)), c.label) << c.name;
}

TEST(AnalyzeTreemapRulesTest, DominantAndUniformGroups)
{
    EXPECT_FALSE(dominantGroups(files(79, "jpg", 1000)));
    const auto dominant = dominantGroups(files(80, "jpg", 1000));
    ASSERT_TRUE(dominant);
    ASSERT_EQ(dominant->size(), 1u);
    EXPECT_EQ(dominant->front().key, (Key {AnalyzeKind::image, "JPEG"}));

    // 199 × 1,000 + 8,300 makes 207,300 bytes, of which the large file holds 4.004 %. With 200
    // entries the count is well past 80, so it is the share that refuses.
    std::vector<AnalyzeEntry> oneLarge = files(199, "jpg", 1000);
    oneLarge.push_back(makeEntry("huge.jpg", 8'300)); // just over 4 % of the bytes
    EXPECT_FALSE(dominantGroups(oneLarge));

    std::vector<AnalyzeEntry> sizing = files(100, "jpg", 1000);
    sizing[3].measurement.status = AnalyzeSizeStatus::estimated;
    EXPECT_FALSE(dominantGroups(sizing));
    EXPECT_FALSE(uniformGroups(sizing, 60));
    EXPECT_FALSE(aggregateTintKind(sizing));

    EXPECT_TRUE(uniformGroups(files(60, "bin", 1'000'000), 60));
    EXPECT_FALSE(uniformGroups(files(59, "bin", 1'000'000), 60));
    // Sizes a factor of two apart still count as uniform, a factor of three does not.
    EXPECT_TRUE(uniformGroups(files(60, "bin", 1'000'000, 2'000'000), 60));
    EXPECT_FALSE(uniformGroups(files(60, "bin", 1'000'000, 3'000'000), 60));
}

TEST(AnalyzeTreemapRulesTest, TintAndGroupTitle)
{
    EXPECT_EQ(aggregateTintKind({makeEntry("f/", 900'000'000), makeEntry("p.jpg", 100'000'000)}), std::nullopt);
    EXPECT_EQ(aggregateTintKind({makeEntry("f/", 200'000'000), makeEntry("v.mov", 800'000'000)}), AnalyzeKind::video);

    Group group {{AnalyzeKind::image, std::nullopt}, files(1234, "jpg", 10)};
    // A negative size adds nothing to the total, 1234 × 10 = 12,340, but the entry still counts as
    // a member in the title.
    group.members.push_back(makeEntry("negative.jpg", -50));
    EXPECT_EQ(group.size(), 12'340);
    EXPECT_EQ(group.title(), "Images (" + decimalCount(1235) + ")");
}

TEST(AnalyzeTreemapRulesTest, LabelToneAndTruncation)
{
    struct Tone {
        AnalyzeKind kind;
        bool aggregate;
        std::optional<int> index;
        AnalyzeTreemapLabelTone tone;
    };
    const auto strong = AnalyzeTreemapLabelTone::strong;
    const auto standard = AnalyzeTreemapLabelTone::standard;
    // The plain folders' values fit a cycle of six whose first two places are strong, with
    // negative indices wrapped: -5 falls on 1 and -1 on 5. C++'s % alone would leave both
    // negative.
    const Tone tones[] = {
        {AnalyzeKind::folder, true, 0, standard}, {AnalyzeKind::folder, false, 0, strong},
        {AnalyzeKind::folder, false, 1, strong}, {AnalyzeKind::folder, false, 6, strong},
        {AnalyzeKind::folder, false, 7, strong}, {AnalyzeKind::folder, false, -5, strong},
        {AnalyzeKind::folder, false, 2, standard}, {AnalyzeKind::folder, false, -1, standard},
        {AnalyzeKind::folder, false, std::nullopt, standard}, {AnalyzeKind::backup, false, std::nullopt, strong},
        {AnalyzeKind::image, false, std::nullopt, standard},
    };
    for (const Tone &t : tones)
        EXPECT_EQ(textTone(t.kind, t.aggregate, t.index), t.tone) << t.index.value_or(99);

    const double inf = std::numeric_limits<double>::infinity();
    struct Truncation {
        double name;
        double tile;
        bool unknown;
        bool truncated;
    };
    // On a tile 20 wide a name of 0.5 still passes and 0.6 does not. The unknown flag or an
    // infinite width on either side makes the name count as truncated.
    const Truncation truncations[] = {
        {70, 100, false, false}, {70, 100, true, true}, {0.5, 20, false, false}, {0.6, 20, false, true},
        {inf, 500, false, true}, {10, inf, false, true},
    };
    for (const Truncation &t : truncations)
        EXPECT_EQ(nameIsTruncated(t.name, t.tile, t.unknown), t.truncated) << t.name << " in " << t.tile;
    EXPECT_EQ(assetName(AnalyzeKind::video, false), "movie");
    EXPECT_EQ(assetName(AnalyzeKind::video, true), "dots");
}

TEST(AnalyzeTreemapRulesTest, ColourCapping)
{
    const auto luminance = [](const AnalyzeTreemapRGBA &c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.red) + 0.7152 * linear(c.green) + 0.0722 * linear(c.blue);
    };
    const AnalyzeTreemapRGBA white {1, 1, 1, 0.5};
    const AnalyzeTreemapRGBA capped = cappedLuminance(white);
    EXPECT_NEAR(luminance(capped), 0.25, 1e-6);
    EXPECT_EQ(capped.alpha, 1);
    // White moves towards the brown below by one share t in each channel, so red - 46/255 = t × (1
    // - 46/255) and green likewise. Putting one into the other removes t.
    EXPECT_NEAR(capped.red - 46.0 / 255, (capped.green - 30.0 / 255) * (1 - 46.0 / 255) / (1 - 30.0 / 255), 1e-9);
    const AnalyzeTreemapRGBA brown {46.0 / 255, 30.0 / 255, 18.0 / 255, 0.3};
    // A colour already dark enough comes back untouched, its alpha of 0.3 included.
    EXPECT_EQ(cappedLuminance(brown), brown);
    EXPECT_EQ(adjustedColor({240.0 / 255, 204.0 / 255, 138.0 / 255, 1}),
        (AnalyzeTreemapRGBA {165.0 / 255, 124.0 / 255, 102.0 / 255, 1}));
}

} // namespace
} // namespace quarnvel::test
