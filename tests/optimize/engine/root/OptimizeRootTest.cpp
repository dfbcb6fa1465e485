/*
 * Runs the file and database guards against things only root can set up: files with another owner,
 * a mounted volume and an immutable write-ahead log. Both tests first enter private mounts and
 * skip when they can't. Each then builds real files in a temporary folder, changes them, and
 * checks that the guarded code refuses with an exact message. A refusal has to leave the data in
 * place, so the messages speak of data being preserved.
 */
#include "../DatabaseFixture.h"

#include "optimize/engine/GuardedDatabase.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "support/FileChecks.h"
#include "support/PrivateMounts.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace quarnvel {
namespace {

constexpr uid_t stranger = 4242;

bool setImmutable(const std::string &path, bool on)
{
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    int flags = 0;
    if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0)
        return false;
    // Changes just the one bit in the flags read above, so the file's other attributes are written
    // back as they were.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &flags) == 0;
}

TEST(OptimizeUserFSRoot, ForeignOrMountedDataFailsTheWholeListing)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    test::TemporaryFolder home;
    home.makeFolder("Foreign/inner");
    ASSERT_EQ(::chown((home / "Foreign").c_str(), stranger, stranger), 0);
    home.writeFile("Mixed/a/mine", "m");
    home.writeFile("Mixed/b/theirs", "t");
    ASSERT_EQ(::chown((home / "Mixed/b/theirs").c_str(), stranger, stranger), 0);
    home.makeFolder("Mounted/volume");
    // A new tmpfs belongs to the user who mounts it, so this folder stands out by its mount and
    // not by its owner.
    ASSERT_EQ(::mount("none", (home / "Mounted/volume").c_str(), "tmpfs", 0, "size=1m"), 0);
    home.writeFile("Prefs/theirs.plist", "t");
    ASSERT_EQ(::chown((home / "Prefs/theirs.plist").c_str(), stranger, stranger), 0);

    auto fs = OptimizeUserFS::open(home.path(), ::getuid());
    ASSERT_TRUE(fs) << fs.error().message();
    struct Case {
        const char *folder;
        std::string failure;
    };
    // Foreign itself has the other owner and is refused by name. In the other two the folder asked
    // for is the test's own and the trouble lies deeper, which gives the general message.
    const Case cases[] = {
        {"Foreign", "Directory ownership is not safe: " + (home / "Foreign")},
        {"Mixed", "Foreign-owned or mounted data was preserved."},
        {"Mounted", "Foreign-owned or mounted data was preserved."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder);
        auto listed = fs->entries(home / c.folder, OptimizeUserFS::Recursion::wholeTree, 100);
        ASSERT_FALSE(listed);
        EXPECT_EQ(listed.error().message(), c.failure);
    }
    auto theirs = fs->metadata(home / "Prefs/theirs.plist");
    // Two layers are checked: the lookup succeeded, and it found a file.
    ASSERT_TRUE(theirs && *theirs);
    auto removed = fs->remove(**theirs);
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().message(), "Linked, special or foreign-owned file was preserved: theirs.plist");
    EXPECT_TRUE(test::exists(home / "Prefs/theirs.plist"));
    (void)::umount2((home / "Mounted/volume").c_str(), MNT_DETACH); // the namespace ends with the process anyway
}

TEST(DatabaseVFSGuardRoot, AForeignOrImmutableLogIsRefused)
{
    if (!test::enterPrivateMounts())
        GTEST_SKIP() << "needs root and a private mount namespace";
    struct Case {
        const char *name;
        bool (*change)(const std::string &wal);
    };
    const Case cases[] = {
        {"another owner", [](const std::string &wal) { return ::chown(wal.c_str(), stranger, stranger) == 0; }},
        {"immutable", [](const std::string &wal) { return setImmutable(wal, true); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const test::DatabaseHome fixture(10, test::Journal::walClosed);
        auto database = fixture.open(DatabaseMode::execute);
        ASSERT_TRUE(database) << database.error().message();
        ASSERT_TRUE((*database)->execute("INSERT INTO t(v) VALUES('first')"));
        const std::string wal = fixture.path + "-wal";
        // Not every file system takes these changes, so a refused one skips its case and not the
        // whole test.
        if (!c.change(wal)) {
            std::printf("skipped %s: the temporary folder's file system refuses it\n", c.name);
            continue;
        }
        // The result is kept and the flag cleared before any assertion, because a failed ASSERT
        // leaves the test at once and an immutable log could not be deleted with its folder.
        auto refused = (*database)->execute("INSERT INTO t(v) VALUES('second')");
        (void)setImmutable(wal, false);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "SQLite linked, special, foreign-owned or immutable file was preserved.");
    }
}

} // namespace
} // namespace quarnvel
