/*
 * Checks that birthTime yields nothing for a missing path, follows creation order and reads a link
 * itself.
 */
#include "platform/BirthTime.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

TEST(BirthTime, CreationOrderAndMissingObjects)
{
    test::TemporaryFolder folder;
    EXPECT_FALSE(birthTime(folder / "missing"));
    folder.writeFile("first", "1");
    folder.makeSymlink(folder / "missing", "dangling");
    folder.writeFile("second", "2");
    const auto first = birthTime(folder / "first");
    if (!first)
        GTEST_SKIP() << "this file system records no creation time";
    // Equal times are allowed, since two files made in quick succession can share one clock tick.
    EXPECT_LE(*first, *birthTime(folder / "second"));
    // The link itself is examined, not its missing target.
    EXPECT_TRUE(birthTime(folder / "dangling").has_value());
}

} // namespace
} // namespace quarnvel
