#include "AnalyzeControllerFixture.h"

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

TEST(AnalyzeControllerSnapshotTest, SnapshotAges)
{
    struct Case {
        double advance;
        bool hit;
    };
    const Case cases[] = {{0, true}, {300, true}, {300.001, false}, {-1, false}};
    for (const Case &c : cases) {
        AnalyzeControllerFixture f;
        AnalyzeController &controller = f.make();
        const AnalyzeLocation a = f.folder("a");
        const AnalyzeLocation b = f.folder("b");
        ASSERT_TRUE(f.visit(a, [&] { return folderResult(a, 3); }));
        ASSERT_TRUE(f.visit(b, [&] { return folderResult(b, 2); }));
        controller.setSelectedID("/x");
        f.clock.advance(c.advance);
        const std::size_t scans = f.scans.count();
        ASSERT_TRUE(f.visit(a, [&] { return folderResult(a, 4); }));
        EXPECT_EQ(f.scans.count() == scans, c.hit) << c.advance;
        EXPECT_EQ(controller.navigation().location, a);
        EXPECT_EQ(controller.result()->entries.size(), c.hit ? 3u : 4u) << c.advance;
        EXPECT_FALSE(controller.selectedID());
        EXPECT_TRUE(controller.groups().empty());
    }
}

TEST(AnalyzeControllerSnapshotTest, SnapshotLimits)
{
    struct Case {
        const char *name;
        std::vector<std::size_t> sizes; // one folder each, visited in order
        std::vector<bool> kept; // whether going back to each is answered from memory
    };
    const Case cases[] = {
        {"a 13th snapshot evicts the oldest",
            std::vector<std::size_t>(13, 1),
            {false, true, true, true, true, true, true, true, true, true, true, true, true}},
        {"two of 12,000: the second evicts the first", {12'000, 12'000}, {false, true}},
        {"20,001 entries are not kept", {20'001}, {false}},
        {"exactly 20,000 are kept, older ones go", {5, 20'000}, {false, true}},
    };
    for (const Case &c : cases) {
        AnalyzeControllerFixture f;
        AnalyzeController &controller = f.make();
        for (std::size_t i = 0; i < c.sizes.size(); ++i) {
            const AnalyzeLocation at = f.folder("f" + std::to_string(i));
            ASSERT_TRUE(f.visit(at, [&] { return folderResult(at, c.sizes[i]); })) << c.name;
        }
        // Newest first; a miss is answered with a failure, which records nothing.
        for (std::size_t i = c.sizes.size(); i-- > 0;) {
            const AnalyzeLocation at = f.folder("f" + std::to_string(i));
            const std::size_t before = f.scans.count();
            controller.navigate(at);
            const bool fromMemory = !controller.scanning() && f.scans.count() == before;
            if (!fromMemory) {
                ASSERT_TRUE(waitUntil([&] { return f.scans.count() > before; }));
                f.scans.answer(before, std::unexpected(AnalyzeError::refused("not again")));
                ASSERT_TRUE(f.settled());
                controller.setErrorMessage(std::nullopt);
            }
            EXPECT_EQ(fromMemory, c.kept[i]) << c.name << ": folder " << i;
        }
    }
}

} // namespace
} // namespace quarnvel::test
