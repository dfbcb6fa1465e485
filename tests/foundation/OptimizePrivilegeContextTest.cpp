/*
 * Checks that a user ID and a home count as current when they belong to the account running the
 * test.
 */
#include "foundation/OptimizePrivilegeContext.h"
#include "platform/HomeLayout.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel::test {
namespace {

TEST(OptimizePrivilegeContextTest, OnlyTheRealAccountInItsRealHomeIsCurrent)
{
    // Run as root, the rows that expect true would fail.
    if (::getuid() == 0)
        GTEST_SKIP() << "the root account is never a current context";
    const auto home = passwordDatabaseHome(::getuid());
    // The home is dereferenced below, so stop here without one.
    ASSERT_TRUE(home && !home->empty());
    TemporaryFolder folder;
    folder.makeSymlink(*home, "home-link");

    struct Case {
        std::uint32_t uid;
        std::string home;
        bool current;
    };
    // A trailing slash or a symlink to the home is accepted; an unrelated folder, an empty home or
    // another ID is not.
    const Case cases[] = {
        {::getuid(), *home, true},
        {::getuid(), *home + "/", true},
        {::getuid(), folder / "home-link", true},
        {::getuid(), folder.path(), false},
        {::getuid(), "", false},
        {::getuid() + 1, *home, false},
        {0, *home, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OptimizePrivilegeContext::isCurrentContext(c.uid, c.home), c.current) << c.uid << " " << c.home;
}

} // namespace
} // namespace quarnvel::test
