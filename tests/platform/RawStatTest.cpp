/*
 * Checks table-driven that signed views of a file's size and allocated bytes clamp at the largest
 * signed 64-bit value, so a huge unsigned count can't come out negative.
 */
#include "platform/RawStat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace quarnvel {
namespace {

TEST(RawStat, SignedSizesSaturateInsteadOfWrapping)
{
    constexpr std::uint64_t unsignedMax = std::numeric_limits<std::uint64_t>::max();
    constexpr std::int64_t max = std::numeric_limits<std::int64_t>::max();
    // Equals 2^54 - 1, so these blocks hold 2^63 - 512 bytes, the last whole-block total that
    // fits. One block more is 2^63, one past max, and must clamp.
    constexpr std::uint64_t lastWholeBlock = static_cast<std::uint64_t>(max) / 512;
    struct Case {
        std::uint64_t size;
        std::uint64_t blocks;
        std::int64_t signedSize;
        std::int64_t allocated;
    };
    const Case cases[] = {
        {0, 0, 0, 0},
        {5000, 16, 5000, 8192},
        {static_cast<std::uint64_t>(max), lastWholeBlock, max, static_cast<std::int64_t>(lastWholeBlock * 512)},
        {static_cast<std::uint64_t>(max) + 1, lastWholeBlock + 1, max, max},
        // Bytes that wrap past 2^64 to a small number.
        {unsignedMax, unsignedMax / 512 + 1, max, max},
        {unsignedMax, unsignedMax, max, max},
    };
    for (const Case &c : cases) {
        RawStat stat;
        stat.size = c.size;
        stat.blocks = c.blocks;
        EXPECT_EQ(stat.signedSize(), c.signedSize) << c.size;
        EXPECT_EQ(stat.signedAllocatedBytes(), c.allocated) << c.blocks;
    }
}

} // namespace
} // namespace quarnvel
