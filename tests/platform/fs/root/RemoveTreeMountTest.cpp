/*
 * Checks that removeTree leaves mounted filesystems and their contents alone while deleting an
 * ordinary file beside them. The test mounts a tmpfs and a bind mount inside a tree, removes the
 * tree with a visitor that records the reported mounts, then repeats the removal with the tmpfs as
 * the root.
 */
#include "platform/UniqueFd.h"
#include "platform/fs/RemoveTree.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// Answering keep lets the removal go on past a mount, so one run can collect both of them in the
// order met.
class MountKeeper : public RemovalVisitor {
public:
    std::vector<std::string> mounts;

    RemovalStep failed(const RemovalFailure &failure) override
    {
        EXPECT_EQ(failure.kind, RemovalFailureKind::mount) << failure.relative;
        mounts.push_back(failure.relative);
        return RemovalStep::keep;
    }
};

TEST(RemoveTreeMounts, AMountInsideOrAsTheRootIsNeitherEnteredNorRemoved)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    test::TemporaryFolder tree;
    tree.writeFile("tree/file", "x");
    tree.makeFolder("tree/tmpfs");
    tree.writeFile("elsewhere/precious", "precious");
    tree.makeFolder("tree/a/bound");
    ASSERT_EQ(::mount("none", (tree / "tree/tmpfs").c_str(), "tmpfs", 0, "size=1m"), 0);
    // Written after the mount, so the file lands on the tmpfs and not in the folder beneath it.
    tree.writeFile("tree/tmpfs/inner", "on the other disk");
    // A bind mount keeps the device and changes only the mount id.
    ASSERT_EQ(::mount((tree / "elsewhere").c_str(), (tree / "tree/a/bound").c_str(), nullptr, MS_BIND, nullptr), 0);
    const UniqueFd parent(::open(tree.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    MountKeeper keeper;
    EXPECT_EQ(removeTree(parent.get(), "tree", keeper, {}), RemovalEnd::kept);
    // The vector comparison fixes the order too, and paths are relative to the removed root:
    // tree/a/bound is reported as a/bound.
    EXPECT_EQ(keeper.mounts, (std::vector<std::string> {"a/bound", "tmpfs"}));
    EXPECT_EQ(tree.readFile("tree/tmpfs/inner"), "on the other disk");
    EXPECT_EQ(tree.readFile("elsewhere/precious"), "precious");
    EXPECT_EQ(::access((tree / "tree/file").c_str(), F_OK), -1);

    // A mount point as the root itself is not emptied either.
    MountKeeper rootKeeper;
    // The tree folder still exists here because the kept mounts are inside it.
    const UniqueFd inner(::open((tree / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    EXPECT_EQ(removeTree(inner.get(), "tmpfs", rootKeeper, {}), RemovalEnd::kept);
    EXPECT_EQ(rootKeeper.mounts, (std::vector<std::string> {""}));
    EXPECT_EQ(tree.readFile("tree/tmpfs/inner"), "on the other disk");
    (void)::umount2((tree / "tree/a/bound").c_str(), MNT_DETACH); // the namespace ends with the process anyway
    (void)::umount2((tree / "tree/tmpfs").c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel
