#include "platform/fs/TreeWalkSteps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

namespace quarnvel {
namespace {

RawStat folder(std::uint64_t inode, std::uint64_t device = 1, std::uint64_t mountId = 2)
{
    RawStat stat;
    stat.device = device;
    stat.mountId = mountId;
    stat.inode = inode;
    return stat;
}

// Inode numbers of every shape a file system hands out, each new the first time and seen the
// second, however the table grows and however close together or far apart they lie.
TEST(SeenFolders, EachFolderIsNewOnceWhateverItsInodeNumbers)
{
    struct Case {
        const char *name;
        std::function<std::uint64_t(std::uint64_t)> inode;
    };
    std::mt19937_64 random(7);
    std::vector<std::uint64_t> scattered(20'000);
    for (std::uint64_t &inode : scattered)
        inode = random() | 1; // odd, so never 0 and never twice in practice
    const Case cases[] = {
        {"in a row from 0", [](std::uint64_t i) { return i; }},
        {"every other", [](std::uint64_t i) { return 1000 + 2 * i; }},
        {"a stride of a run", [](std::uint64_t i) { return 64 * (i + 1); }},
        {"a stride of a page", [](std::uint64_t i) { return 4096 * (i + 1); }},
        {"high bits only", [](std::uint64_t i) { return (i + 1) << 40; }},
        {"the top of the range", [](std::uint64_t i) { return UINT64_MAX - i; }},
        {"scattered", [&](std::uint64_t i) { return scattered[i]; }},
    };
    for (const Case &c : cases) {
        walk::SeenFolders seen;
        ASSERT_TRUE(seen.insert(folder(UINT64_MAX / 3))) << c.name; // the root fixes its volume
        for (std::uint64_t i = 0; i < scattered.size(); ++i)
            ASSERT_TRUE(seen.insert(folder(c.inode(i)))) << c.name << " " << i;
        for (std::uint64_t i = 0; i < scattered.size(); ++i)
            ASSERT_FALSE(seen.insert(folder(c.inode(i)))) << c.name << " " << i;
        // The same inode on another volume is another folder.
        EXPECT_TRUE(seen.insert(folder(c.inode(0), 9, 9))) << c.name;
        EXPECT_FALSE(seen.insert(folder(c.inode(0), 9, 9))) << c.name;
        EXPECT_FALSE(seen.insert(folder(UINT64_MAX / 3))) << c.name;
    }
}

} // namespace
} // namespace quarnvel
