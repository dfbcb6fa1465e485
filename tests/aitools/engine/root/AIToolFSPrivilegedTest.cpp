/*
 * Checks, on real kernel objects that take root to make, that AIToolFS::snapshot turns down an
 * item holding a mount, another account's file, an append-only file or a device node. Each test
 * builds a tree in its own AIToolFixture and compares the error with one shared refusal text.
 * Where the privilege or the file system feature is lacking, the test is skipped rather than
 * failed. Two tests also send the entry through AIToolFS::sha256, which starts from a folder that
 * AIToolFS::chain has opened and refuses in other words.
 */
#include "aitools/engine/AIToolFS.h"
#include "support/PrivateMounts.h"

#include "../AIToolFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

const AIToolError unsafeEntry
    = AIToolError::refused("AI data contains linked, special, nonowned, writable, locked or nested-volume entries.");

// Mounts live in this process's private mount namespace; the host never sees them.
TEST(AIToolFSPrivilegedTest, MountsInsideAnItemAreRefused)
{
    if (!enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    AIToolFixture fixture;
    fixture.writeFile("elsewhere/data");
    // Each mount point sits one level below the item x, so the item's own folder is ordinary and
    // the mount is met inside it.
    fixture.makeFolder("bound/x/bind");
    fixture.makeFolder("volume/x/tmpfs");
    ASSERT_EQ(::mount((fixture / "elsewhere").c_str(), (fixture / "bound/x/bind").c_str(), nullptr, MS_BIND, nullptr), 0)
        << std::strerror(errno);
    ASSERT_EQ(::mount("tmpfs", (fixture / "volume/x/tmpfs").c_str(), "tmpfs", 0, "size=1m,mode=0700"), 0)
        << std::strerror(errno);

    // A bind mount shares the device: only the mount id tells it apart.
    for (const char *item : {"bound/x", "volume/x"})
        EXPECT_EQ(errorOf(AIToolFS::snapshot(fixture / item, fixture.configuration(), AIToolDigest::none)), unsafeEntry)
            << item;
    ::umount2((fixture / "bound/x/bind").c_str(), MNT_DETACH);
    ::umount2((fixture / "volume/x/tmpfs").c_str(), MNT_DETACH);
    // With the mounts gone the same tree is accepted, so the refusal came from the mount and not
    // from the layout.
    EXPECT_TRUE(AIToolFS::snapshot(fixture / "bound/x", fixture.configuration(), AIToolDigest::none).has_value());
}

TEST(AIToolFSPrivilegedTest, AnotherAccountsEntryInsideAnItemIsRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "changing an owner needs root";
    AIToolFixture fixture;
    fixture.writeFile("item/mine");
    fixture.writeFile("item/theirs");
    // Accepted while both files have the same owner, which pins the refusal below on the lchown.
    EXPECT_TRUE(AIToolFS::snapshot(fixture / "item", fixture.configuration(), AIToolDigest::none).has_value());
    ASSERT_EQ(::lchown((fixture / "item/theirs").c_str(), 65534, 65534), 0);
    EXPECT_EQ(errorOf(AIToolFS::snapshot(fixture / "item", fixture.configuration(), AIToolDigest::none)), unsafeEntry);
    const auto parent = AIToolFS::chain(fixture / "item");
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(errorOf(AIToolFS::sha256(parent->last(), "theirs", 100, 0)),
        AIToolError::refused("AI metadata is linked, nonowned or exceeds the bounded read limit."));
}

TEST(AIToolFSPrivilegedTest, AppendOnlyFilesAreRefused)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "setting the append-only flag needs root";
    AIToolFixture fixture;
    fixture.writeFile("item/log");
    const int fd = ::open((fixture / "item/log").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    int flags = 0;
    if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system keeps no file flags: " << std::strerror(errno);
    }
    // Kept before the new bit is added, so the restore writes back exactly the flags the file had.
    const int plain = flags;
    flags |= FS_APPEND_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) != 0) {
        ::close(fd);
        GTEST_SKIP() << "the file system has no append-only flag: " << std::strerror(errno);
    }
    // Held rather than asserted at once: a failing ASSERT would leave the test before the flag is
    // cleared, and not even root can unlink an append-only file.
    const auto snapshot = AIToolFS::snapshot(fixture / "item", fixture.configuration(), AIToolDigest::none);
    // Cleared again so the fixture can be removed.
    EXPECT_EQ(::ioctl(fd, FS_IOC_SETFLAGS, &plain), 0);
    ::close(fd);
    ASSERT_FALSE(snapshot.has_value());
    EXPECT_EQ(errorOf(snapshot), unsafeEntry);
}

TEST(AIToolFSPrivilegedTest, DeviceNodesAreNeverOpened)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "making a device node needs root";
    AIToolFixture fixture;
    fixture.makeFolder("item");
    const std::string node = fixture / "item/null";
    ASSERT_EQ(::mknod(node.c_str(), S_IFCHR | 0600, ::makedev(1, 3)), 0) << std::strerror(errno);
    // Watching starts before the calls under test, so even an open that is closed again at once
    // would queue an event.
    const UniqueFd watch(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    ASSERT_GE(::inotify_add_watch(watch.get(), node.c_str(), IN_OPEN), 0);

    EXPECT_EQ(errorOf(AIToolFS::snapshot(fixture / "item", fixture.configuration(), AIToolDigest::none)), unsafeEntry);
    // Here the node is the item itself and a digest is asked for, which for a regular file means
    // reading its content.
    EXPECT_EQ(errorOf(AIToolFS::snapshot(node, fixture.configuration(), AIToolDigest::sha256)), unsafeEntry);
    const auto parent = AIToolFS::chain(fixture / "item");
    ASSERT_TRUE(parent.has_value());
    EXPECT_EQ(errorOf(AIToolFS::sha256(parent->last(), "null", 100, 0)),
        AIToolError::refused("AI metadata is linked, nonowned or exceeds the bounded read limit."));
    char events[4096];
    // The descriptor is nonblocking: with no event queued the read returns -1 instead of waiting,
    // while a positive count would mean that one of the calls above opened the node.
    EXPECT_LT(::read(watch.get(), events, sizeof events), 0) << "the device node was opened";
}

} // namespace
} // namespace quarnvel::test
