#include "platform/VolumeCapacity.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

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

    const auto missing = volumeCapacity(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_STREQ(missing.error().call, "statvfs");
    EXPECT_EQ(missing.error().code, ENOENT);
}

} // namespace
} // namespace quarnvel
