/*
 * Mounts other filesystems inside a temporary home and checks that descending by name and
 * discovering logs both stop at the mount point. Each test enters a private mount namespace before
 * it mounts anything, and skips where it can't. The mounts are detached at the end, before the
 * home is removed, because a folder can't be deleted while something is mounted on it.
 */
#include "clean/engine/CleanNativeLogs.h"
#include "clean/engine/CleanScanRoot.h"
#include "platform/fs/NoFollowFS.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel {
namespace {

TEST(CleanFSMounts, DescentNeverCrossesADeviceOrBindMount)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    test::TemporaryFolder home;
    home.makeFolder("tmpfs/inner");
    home.makeFolder("bound/inner");
    home.makeFolder("source/inner");
    home.makeFolder("plain/inner");
    // The new tmpfs hides the "inner" made above, so it is made again inside; otherwise the
    // refusal could come from a missing folder and not from the mount.
    ASSERT_EQ(::mount("none", (home / "tmpfs").c_str(), "tmpfs", 0, "size=1m"), 0);
    ::mkdir((home / "tmpfs/inner").c_str(), 0755);
    // A bind mount keeps the device and changes only the mount id.
    ASSERT_EQ(::mount((home / "source").c_str(), (home / "bound").c_str(), nullptr, MS_BIND, nullptr), 0);

    const UniqueFd homeFd(::open(home.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // The same shape without a mount must open, which ties the refusals below to the mounts. "x"
    // is never created: only its parent is opened.
    EXPECT_TRUE(NoFollowFS::openParent({"plain", "inner", "x"}, homeFd.get()));
    for (const char *mountPoint : {"tmpfs", "bound"}) {
        auto refused = NoFollowFS::openParent({mountPoint, "inner", "x"}, homeFd.get());
        ASSERT_FALSE(refused) << mountPoint;
        EXPECT_TRUE(refused.error().isPosix(EXDEV)) << mountPoint << ": " << refused.error().message();
        EXPECT_FALSE(NoFollowFS::openDirectoryBeneath(homeFd.get(), std::vector<std::string> {mountPoint})) << mountPoint;
    }
    (void)::umount2((home / "bound").c_str(), MNT_DETACH); // the namespace ends with the process anyway
    (void)::umount2((home / "tmpfs").c_str(), MNT_DETACH);
}

TEST(CleanFSMounts, LogDiscoverySkipsEntriesOnAnotherMount)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    test::TemporaryFolder home;
    home.makeFolder("Library/Logs/Mounted");
    // Written before the mount, so the tmpfs covers it and the folder looks empty to discovery.
    home.writeFile("Library/Logs/Mounted/x.log", "x");
    ASSERT_EQ(::mount("none", (home / "Library/Logs/Mounted").c_str(), "tmpfs", 0, "size=1m"), 0);
    CleanScanConfiguration configuration;
    configuration.home = home.path();
    // Picked by position, so this index must follow any change in the order of defaultRoots(). The
    // path check at the end fails if another root is picked.
    const CleanScanRoot root = CleanScanConfiguration::defaultRoots(home.path())[12];
    auto discovery = CleanNativeLogs::discover(root, configuration, std::nullopt, std::chrono::system_clock::now());
    ASSERT_TRUE(discovery) << discovery.error().message();
    ASSERT_EQ(discovery->issues.size(), 1u);
    EXPECT_EQ(discovery->issues.front().message, "Cross-device log entry was skipped.");
    EXPECT_EQ(discovery->issues.front().path, root.url + "/Mounted");
    (void)::umount2((home / "Library/Logs/Mounted").c_str(), MNT_DETACH);
}

} // namespace
} // namespace quarnvel
