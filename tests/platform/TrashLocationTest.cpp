/*
 * Checks where a trashed object goes, which existing Trash folders are refused, and how its info
 * file is written. An object on the home Trash's mount uses that Trash; for another mount, the
 * mount table gives the mount point, and a folder there named after the user id is used. A
 * test-written mountinfo file stands for the kernel's table, so no real mount is needed. The later
 * tests get a folder from homeFolder first and then pass it to writeInfo and removeInfo, covering
 * exclusive creation, a missing /proc and a write killed midway.
 */
#include "platform/TrashLocation.h"

#include "platform/MountTable.h"
#include "platform/Sys.h"
#include "platform/TrashMove.h"
#include "support/FileChecks.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::exists;
using test::permissions;

RawStat statOf(const std::string &path)
{
    auto info = sys::statAt(AT_FDCWD, path);
    EXPECT_TRUE(info) << path;
    // EXPECT_TRUE records the failure but lets the test go on, so a default RawStat is returned
    // instead of reading a missing value.
    return info.value_or(RawStat {});
}

// A mount point as the kernel writes it in mountinfo.
std::string escaped(const std::string &path)
{
    std::string result;
    // Fields in mountinfo are separated by spaces, so a blank inside a path is written as a
    // backslash and three octal digits: a space, 32, becomes \040. The backslash itself is escaped
    // too, or a path that contains one could be read as an escape.
    for (const char c : path) {
        if (c == ' ')
            result += "\\040";
        else if (c == '\t')
            result += "\\011";
        else if (c == '\\')
            result += "\\134";
        else
            result += c;
    }
    return result;
}

using Fixture = std::function<void(const test::TemporaryFolder &)>;

TEST(TrashLocation, HomeTrashIsCreatedPrivate)
{
    test::TemporaryFolder root;
    root.makeFolder("home", 0700);
    const std::string trash = root / "home/.local/share/Trash";
    // This test writes no mountinfo file, so it also shows that the home Trash is found without
    // the table.
    const TrashLocation location(trash, ::getuid(), root / "mountinfo");
    auto folder = location.homeFolder();
    ASSERT_TRUE(folder) << folder.error().message();
    EXPECT_EQ(folder->filesPath, trash + "/files");
    EXPECT_EQ(folder->infoPath, trash + "/info");
    EXPECT_TRUE(folder->filesStat.sameObject(statOf(trash + "/files")));
    // The check includes .local, a missing parent that had to be created on the way: it must be as
    // private as the Trash itself.
    for (const std::string &path : {trash, trash + "/files", trash + "/info", root / "home/.local"})
        EXPECT_EQ(permissions(path), 0700u) << path;

    auto again = location.homeFolder();
    ASSERT_TRUE(again);
    // A second call has to find the folders made by the first one and not set up others.
    EXPECT_TRUE(again->filesStat.sameObject(folder->filesStat));

    // An object in the home folder's mount goes to the home Trash.
    root.writeFile("home/document", "x");
    auto forObject = location.folderFor(statOf(root / "home/document"));
    ASSERT_TRUE(forObject);
    EXPECT_EQ(forObject->filesPath, trash + "/files");
}

TEST(TrashLocation, HomeTrashRefusesLinksAndSharedFolders)
{
    // Relative to the temporary folder, since the fixtures create it there; the location gets the
    // absolute path.
    const std::string trash = "home/.local/share/Trash";
    struct Case {
        std::string name;
        Fixture make;
    };
    const Case cases[] = {
        {"Trash is a link to a folder",
            [&](auto &root) {
                root.makeFolder("elsewhere");
                root.makeSymlink(root / "elsewhere", trash);
            }},
        {"files is a link to a folder",
            [&](auto &root) {
                root.makeFolder("elsewhere");
                root.makeFolder(trash, 0700);
                root.makeSymlink(root / "elsewhere", trash + "/files");
            }},
        {"info is a dangling link",
            [&](auto &root) {
                // With files in order and Trash itself set to 0700, the info link is the only
                // thing left to refuse. Its target is never created here, so the link dangles.
                root.makeFolder(trash + "/files", 0700);
                ::chmod((root / trash).c_str(), 0700);
                root.makeSymlink(root / "elsewhere", trash + "/info");
            }},
        {"Trash is a file", [&](auto &root) { root.writeFile(trash, ""); }},
        {"Trash is writable by its group", [&](auto &root) { root.makeFolder(trash, 0770); }},
        {"files is writable by others",
            [&](auto &root) {
                // Mode 0703 gives others write access. Trash is set to 0700 afterwards, so the
                // refusal has to come from the check on files.
                root.makeFolder(trash + "/files", 0703);
                ::chmod((root / trash).c_str(), 0700);
            }},
    };
    for (const Case &c : cases) {
        test::TemporaryFolder root;
        c.make(root);
        const TrashLocation location(root / trash, ::getuid(), root / "mountinfo");
        EXPECT_FALSE(location.homeFolder()) << c.name;
        // Refusing is not enough: nothing may have been created through the link in the folder it
        // points to.
        EXPECT_FALSE(exists(root / "elsewhere/files")) << c.name;
        EXPECT_FALSE(exists(root / "elsewhere/info")) << c.name;
    }
}

TEST(TrashLocation, MountPointsComeFromTheTable)
{
    // The first field is the mount's id, the second its parent's, and the fifth the mount point.
    // The table mixes in a line that is too short, an id that is not a number and a last line
    // without a newline; none of them may stop the other rows from being found.
    const std::string table = "22 1 0:21 / /proc rw,nosuid - proc proc rw\n"
                              "25 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                              "31 25 8:2 / /media/My\\040Disk rw - vfat /dev/sdb1 rw\n"
                              "32 25 8:3 / /mnt/back\\134slash\\011tab rw - ext4 /dev/sdc1 rw\n"
                              "33 25 8:4 / /mnt/short\\04escape rw - ext4 /dev/sdc2 rw\n"
                              "short line\n"
                              "x34 25 8:5 / /mnt/bad-id rw - ext4 /dev/sdd1 rw\n"
                              "40 25 8:1 /sub /srv/bind rw - ext4 /dev/sda1 rw";
    struct Case {
        std::uint64_t mountId;
        std::optional<std::string> mountPoint;
    };
    // Id 33 keeps its text because \04e is not three octal digits. Id 2 must not match as the
    // start of 22, nor 34 as part of x34. Id 40 is a bind mount: the answer is /srv/bind, not the
    // /sub it exposes.
    const Case cases[] = {
        {22, "/proc"},
        {25, "/"},
        {31, "/media/My Disk"},
        {32, "/mnt/back\\slash\ttab"},
        {33, "/mnt/short\\04escape"},
        {40, "/srv/bind"},
        {2, std::nullopt},
        {34, std::nullopt},
        {99, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(mountPointOf(table, c.mountId), c.mountPoint) << c.mountId;
}

TEST(TrashLocation, OtherMountsUseTheirTopFolder)
{
    const std::string volume = "volume with space";
    // The user id in the name gives each user a Trash of their own at the top of the mount.
    const std::string topTrash = volume + "/.Trash-" + std::to_string(::getuid());
    struct Case {
        std::string name;
        Fixture make;
        bool accepted;
    };
    const Case cases[] = {
        {"created when missing", [](auto &) {}, true},
        {"existing and private",
            [&](auto &root) {
                // Only files exists beforehand, so the missing info folder still has to be added
                // to a Trash that is otherwise accepted.
                root.makeFolder(topTrash + "/files", 0700);
                ::chmod((root / topTrash).c_str(), 0700);
            },
            true},
        {"a link", [&](auto &root) { root.makeSymlink(root / "elsewhere", topTrash); }, false},
        {"writable by its group", [&](auto &root) { root.makeFolder(topTrash, 0770); }, false},
        {"mount missing from the table", [](auto &root) { root.writeFile("mountinfo", "22 1 0:21 / /proc rw\n"); },
            false},
        {"table pointing at another mount",
            [](auto &root) {
                // The row carries the object's real mount id but names /proc, which is a different
                // mount. The table's answer therefore has to be checked against the object before
                // it is used.
                const auto mountId = statOf(root.path()).mountId;
                root.writeFile("mountinfo", std::to_string(mountId) + " 1 0:21 / /proc rw - proc proc rw\n");
            },
            false},
    };
    for (const Case &c : cases) {
        test::TemporaryFolder root;
        root.makeFolder(volume + "/sub");
        root.makeFolder("elsewhere");
        root.writeFile(volume + "/sub/file", "x");
        const RawStat object = statOf(root / (volume + "/sub/file"));
        // The row gives the object's real mount id and names the volume folder as its mount point.
        // The folder only has to lie on that same mount to be accepted, so no privileges are
        // needed. Its name contains a space, which brings the unescaping into play.
        root.writeFile("mountinfo",
            "1 0 0:1 / / rw - ext4 /dev/root rw\n" + std::to_string(object.mountId) + " 1 0:99 / "
                + escaped(root / volume) + " rw - ext4 /dev/x rw\n");
        // Runs after the default table is written, so that a case can replace it.
        c.make(root);
        // A home Trash on another mount (proc's) sends the object to its own mount's Trash.
        const TrashLocation location("/proc/self/Trash", ::getuid(), root / "mountinfo");
        auto folder = location.folderFor(object);
        // Asserted, not just expected, because the lines below read the folder of an accepted
        // case.
        ASSERT_EQ(folder.has_value(), c.accepted) << c.name;
        EXPECT_FALSE(exists(root / "elsewhere/files")) << c.name;
        if (!c.accepted)
            continue;
        EXPECT_EQ(folder->filesPath, root / (topTrash + "/files")) << c.name;
        EXPECT_EQ(folder->infoPath, root / (topTrash + "/info")) << c.name;
        for (const std::string &path : {topTrash, topTrash + "/files", topTrash + "/info"})
            EXPECT_EQ(permissions(root / path), 0700u) << c.name << " " << path;
    }
}

TEST(TrashLocation, TrashInfoRecordsTheOriginalPathExclusively)
{
    const char *previousZone = std::getenv("TZ");
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned. The zone is pinned to UTC because the deletion date is written in local time.
    const std::string savedZone = previousZone ? previousZone : "";
    ::setenv("TZ", "UTC0", 1);
    ::tzset();

    test::TemporaryFolder root;
    const TrashLocation location(root / "Trash", ::getuid(), root / "mountinfo");
    auto folder = location.homeFolder();
    ASSERT_TRUE(folder);
    const std::time_t deletedAt = 1614834367; // 2021-03-04 05:06:07 UTC
    // The path covers what needs encoding: the space becomes %20, the two bytes of the accented
    // letter %C3%AF, the newline %0A and the percent sign %25. Slashes stay. An unencoded newline
    // would split the record into two lines.
    ASSERT_TRUE(location.writeInfo(*folder, "My File.txt", "/home/u/Mes documents/na\xc3\xafve\n100%.txt", deletedAt));
    const std::string expected = "[Trash Info]\n"
                                 "Path=/home/u/Mes%20documents/na%C3%AFve%0A100%25.txt\n"
                                 "DeletionDate=2021-03-04T05:06:07\n";
    EXPECT_EQ(root.readFile("Trash/info/My File.txt.trashinfo"), expected);
    EXPECT_EQ(permissions(root / "Trash/info/My File.txt.trashinfo"), 0600u);

    // The name is taken, so the second record must fail and leave the first as it was; otherwise
    // the earlier item would lose its original path.
    auto second = location.writeInfo(*folder, "My File.txt", "/other", deletedAt);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EEXIST);
    EXPECT_EQ(root.readFile("Trash/info/My File.txt.trashinfo"), expected);

    // Such names would lead out of the info folder or name no file, so writing and removing both
    // refuse them.
    for (const std::string name : {"", ".", "..", "a/b"}) {
        EXPECT_FALSE(location.writeInfo(*folder, name, "/x", deletedAt)) << name;
        EXPECT_FALSE(location.removeInfo(*folder, name)) << name;
    }

    EXPECT_TRUE(location.removeInfo(*folder, "My File.txt"));
    EXPECT_FALSE(exists(root / "Trash/info/My File.txt.trashinfo"));
    EXPECT_TRUE(location.removeInfo(*folder, "My File.txt")) << "a missing record is not an error";

    // An unset TZ is different from an empty one, so it is removed again and not set to "". Tests
    // that run later in this process see the old zone.
    if (previousZone)
        ::setenv("TZ", savedZone.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

// Without /proc (a sandbox, a chroot) the unnamed info file cannot be linked in by its
// descriptor's path: the info file is written under its name instead, still exclusively,
// and a whole move still reaches the Trash.
TEST(TrashLocation, WithoutProcTheInfoFileIsStillWritten)
{
    test::TemporaryFolder root;
    // The last argument takes the place of the /proc/self/fd folder and does not exist, which
    // forces the fallback.
    const TrashLocation location(root / "Trash", ::getuid(), root / "mountinfo", root / "no-proc/self/fd");
    auto folder = location.homeFolder();
    ASSERT_TRUE(folder);
    ASSERT_TRUE(location.writeInfo(*folder, "report.txt", "/home/u/report.txt", 0));
    // The newlines on both sides make the search match the whole Path line and not just part of a
    // longer one.
    EXPECT_NE(root.readFile("Trash/info/report.txt.trashinfo").find("\nPath=/home/u/report.txt\n"), std::string::npos);
    EXPECT_EQ(permissions(root / "Trash/info/report.txt.trashinfo"), 0600u);
    const auto second = location.writeInfo(*folder, "report.txt", "/other", 0);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().code, EEXIST);

    root.writeFile("home/notes.txt", "notes");
    const auto home = sys::openat(AT_FDCWD, root / "home", O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(home);
    const auto moved = moveIntoTrash(location, home->get(), "notes.txt", root / "home/notes.txt");
    ASSERT_TRUE(moved) << moved.error().call << ": " << moved.error().code;
    EXPECT_EQ(root.readFile("Trash/files/notes.txt"), "notes");
    // The temporary folder's path isn't known in advance, so the expected text goes through the
    // same encoding as the record.
    EXPECT_NE(root.readFile("Trash/info/notes.txt.trashinfo").find("\nPath=" + TrashLocation::infoPath(root / "home/notes.txt") + "\n"),
        std::string::npos);
}

// A write killed right after it begins (here by the file size limit) leaves no info file:
// one appears under its name only whole.
TEST(TrashLocation, AKilledInfoWriteLeavesNoInfoFile)
{
    test::TemporaryFolder root;
    const TrashLocation location(root / "Trash", ::getuid(), root / "mountinfo");
    const auto folder = location.homeFolder();
    ASSERT_TRUE(folder);
    // The limits below can't be taken back for a killed writer, so a child process takes them and
    // the parent stays able to write and check.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A file size limit of 0 makes the first byte written raise SIGXFSZ, and the default
        // action for it ends the process. If the signal were ignored, the write would fail with
        // EFBIG and the cleanup code would run, which is not the case tested. The core limit
        // avoids a dump.
        const rlimit none {0, 0};
        ::setrlimit(RLIMIT_CORE, &none);
        ::setrlimit(RLIMIT_FSIZE, &none);
        ::signal(SIGXFSZ, SIG_DFL);
        (void)location.writeInfo(*folder, "report.txt", "/home/u/report.txt", 0);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Without proof that the signal struck, the missing file below could simply mean that nothing
    // was ever written.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the write was not cut short";
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_FALSE(exists(root / "Trash/info/report.txt.trashinfo"));
}

} // namespace
} // namespace quarnvel
