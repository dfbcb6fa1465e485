#include "platform/VolumeCapacity.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace quarnvel {
namespace {

TEST(VolumeCapacity, MeasuresTheVolumeOfAPathOrSaysWhyNot)
{
    test::TemporaryFolder root;
    const auto capacity = volumeCapacity(root.path());
    ASSERT_TRUE(capacity);
    EXPECT_GT(capacity->capacity, 0);
    EXPECT_GE(capacity->free, 0);
    EXPECT_LE(capacity->free, capacity->capacity);
    // The blocks only root may fill: a constant reserve, so the two readings agree.
    struct statvfs info { };
    ASSERT_EQ(::statvfs(root.path().c_str(), &info), 0);
    EXPECT_EQ(capacity->reserved, static_cast<std::int64_t>((info.f_bfree - info.f_bavail) * info.f_frsize));

    const auto missing = volumeCapacity(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_STREQ(missing.error().call, "statvfs");
    EXPECT_EQ(missing.error().code, ENOENT);
}

// df's rule: used is the size less the blocks free even to root, and the share is taken of
// what users can fill, so the root reserve is neither used nor available.
TEST(VolumeCapacity, UsedAndItsShareFollowDf)
{
    struct Case {
        const char *name;
        std::int64_t total, available, reserved;
        std::int64_t used;
        double share;
        int percent; // df rounds up
    };
    const Case cases[] = {
        // df -B1 on a disk with a large reserve: 48104341504 used, 54640939008 available, 47%.
        {"large reserve", 270'553'174'016, 54'640'939'008, 167'807'893'504, 48'104'341'504, 0.468190, 47},
        {"no reserve", 100, 25, 0, 75, 0.75, 75},
        {"a fraction over rounds up", 1000, 411, 0, 589, 0.589, 59},
        {"nine of ten", 10'000'000'000, 1'000'000'000, 0, 9'000'000'000, 0.9, 90},
        {"full for users", 100, 0, 5, 95, 1.0, 100},
        {"empty volume", 0, 0, 0, 0, 0, 0},
        {"more available than the size", 100, 150, 0, 0, 0, 0},
        {"negative available", 100, -5, 0, 105, 1.0, 100},
    };
    for (const Case &c : cases) {
        const std::int64_t used = diskUsed(c.total, c.available, c.reserved);
        EXPECT_EQ(used, c.used) << c.name;
        EXPECT_NEAR(diskUsedShare(used, c.available), c.share, 1e-6) << c.name;
        EXPECT_EQ(diskUsedPercent(used, c.available), c.percent) << c.name;
    }
}

} // namespace
} // namespace quarnvel
