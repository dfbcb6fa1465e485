/*
 * Exercises the file system wrappers against real files in a temporary folder that each test makes
 * for itself. Most tests open that folder once and pass its descriptor to the relative calls, then
 * compare either the result or the errno carried in the error. The stat tests also alter copies of
 * a RawStat, to pin down which fields count for equality and which for unchanged content. The
 * atomic write tests depend on setup order: leftovers are created, aged and locked before the
 * write that may remove them.
 */
#include "platform/Sys.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

TEST(Sys, PlainNames)
{
    struct Case {
        std::string name;
        bool plain;
    };
    // Only "." and ".." are special, so "..." is an ordinary name, and bytes that are not UTF-8
    // are accepted. The explicit length 5 keeps the embedded NUL in the string; without it the
    // literal would end at "nul" and be a plain name.
    const Case cases[] = {
        {"file", true}, {".hidden", true}, {"...", true}, {"", false}, {".", false}, {"..", false},
        {"a/b", false}, {"trailing/", false}, {std::string("nul\0x", 5), false}, {"\xff\xfe", true},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sys::isPlainName(c.name), c.plain) << c.name;
}

TEST(Sys, StatDoesNotFollowLinksAndCarriesTheMount)
{
    test::TemporaryFolder root;
    root.writeFile("file", "abc");
    root.makeSymlink("file", "link");
    auto dir = sys::openat(AT_FDCWD, root.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(dir);
    auto file = sys::statAt(dir->get(), "file");
    auto link = sys::statAt(dir->get(), "link");
    ASSERT_TRUE(file && link);
    EXPECT_TRUE(file->isRegular());
    EXPECT_EQ(file->size, 3u);
    EXPECT_TRUE(link->isSymlink());
    // The link has an inode of its own. Had statAt followed it, both results would describe the
    // same object.
    EXPECT_FALSE(file->sameObject(*link));
    EXPECT_NE(file->mountId, 0u);
    EXPECT_EQ(file->owner, ::getuid());

    root.makeFolder("folder");
    root.makeSymlink("folder", "folderLink");
    // The link's target is a real folder, so only the refusal to follow links can make this open
    // fail.
    auto opened = sys::openDirectoryAt(dir->get(), "folderLink");
    ASSERT_FALSE(opened);
    // Linux answers ENOTDIR when O_DIRECTORY meets the link before O_NOFOLLOW does.
    EXPECT_TRUE(opened.error().code == ENOTDIR || opened.error().code == ELOOP);
}

TEST(Sys, StatCarriesTheAccessTimeButIdentityIgnoresIt)
{
    test::TemporaryFolder folder;
    folder.writeFile("file", "contents");
    // The first entry sets the access time; UTIME_OMIT in the second leaves the modification time
    // as it was.
    const timespec times[2] = {{1'000'000, 5}, {0, UTIME_OMIT}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "file").c_str(), times, 0), 0);
    const auto before = sys::statAt(AT_FDCWD, folder / "file");
    ASSERT_TRUE(before);
    EXPECT_EQ(before->accessedSeconds, 1'000'000);
    EXPECT_EQ(before->accessedNanoseconds, 5u);

    RawStat read = *before; // as after a read that moved the access time on
    read.accessedSeconds += 100;
    EXPECT_EQ(read, *before);
    // A single nanosecond of modification time is enough to make the two differ, while 100 seconds
    // of access time was not.
    read.modifiedNanoseconds += 1;
    EXPECT_NE(read, *before);
}

// A just-written file's block count moves when the file system allocates its blocks late; a
// check that the content held still while it was read must not take that for a change.
TEST(Sys, LateBlockAllocationIsNoChangeOfContent)
{
    test::TemporaryFolder folder;
    folder.writeFile("file", "contents");
    const auto written = sys::statAt(AT_FDCWD, folder / "file");
    ASSERT_TRUE(written);
    RawStat allocated = *written;
    // Eight blocks of 512 bytes are 4096 more allocated bytes with the size unchanged. Equality
    // sees that difference, sameContent must not.
    allocated.blocks += 8;
    EXPECT_NE(allocated, *written);
    EXPECT_TRUE(allocated.sameContent(*written));
    // Each entry changes one field that sameContent has to notice. Flipping the mode bit with an
    // exclusive or changes it whether or not it was set.
    const struct {
        const char *name;
        void (*change)(RawStat &);
    } writes[] = {
        {"size", [](RawStat &s) { s.size += 1; }},
        {"modified", [](RawStat &s) { s.modifiedNanoseconds += 1; }},
        {"changed", [](RawStat &s) { s.changedSeconds += 1; }},
        {"inode", [](RawStat &s) { s.inode += 1; }},
        {"mode", [](RawStat &s) { s.mode ^= S_IWOTH; }},
    };
    for (const auto &write : writes) {
        // Starting from the copy with the moved block count shows that tolerating late blocks does
        // not hide a real change made at the same time.
        RawStat changed = allocated;
        write.change(changed);
        EXPECT_FALSE(changed.sameContent(*written)) << write.name;
    }
}

TEST(Sys, StatFollowingLinksSeesTheTargetAndReadPrefixStopsAtTheLimit)
{
    test::TemporaryFolder root;
    root.writeFile("file", "abcdef");
    root.makeSymlink("file", "link");
    root.makeSymlink("missing", "dangling");
    auto dir = sys::openat(AT_FDCWD, root.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(dir);
    auto followed = sys::statFollowingLinks(dir->get(), "link");
    ASSERT_TRUE(followed);
    EXPECT_TRUE(followed->isRegular());
    EXPECT_TRUE(followed->sameObject(*sys::statAt(dir->get(), "file")));
    // The link itself exists, so ENOENT can only be about its missing target.
    EXPECT_EQ(sys::statFollowingLinks(dir->get(), "dangling").error().code, ENOENT);

    struct Case {
        std::size_t limit;
        std::string expected;
    };
    // The file holds six bytes: limit 4 cuts it to "abcd", limit 6 fits exactly, and limit 100
    // returns the six without an error for the shortfall.
    const Case cases[] = {{0, ""}, {4, "abcd"}, {6, "abcdef"}, {100, "abcdef"}};
    for (const Case &c : cases) {
        // A new descriptor for each case starts at offset 0, whatever the previous read did to its
        // own.
        auto fd = sys::openat(dir->get(), "file", O_RDONLY);
        ASSERT_TRUE(fd);
        auto read = sys::readPrefix(fd->get(), c.limit);
        ASSERT_TRUE(read);
        EXPECT_EQ(*read, c.expected) << c.limit;
    }
}

TEST(Sys, ListingSkipsDotsAndKeepsByteNames)
{
    test::TemporaryFolder root;
    root.writeFile("a", "");
    root.writeFile("\xff", "");
    root.makeFolder("sub");
    auto dir = sys::openat(AT_FDCWD, root.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(dir);
    auto entries = sys::listDirectory(dir->get());
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const auto &entry : *entries)
        names.push_back(entry.name);
    // The kernel returns directory entries in no promised order, so they are sorted before
    // comparing. std::string orders chars as unsigned, which puts the 0xff name after "sub".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a", "sub", "\xff"})) << "names compare as unsigned bytes";
    // The folder has three entries, so a limit of 2 has to cut the list.
    auto limited = sys::listDirectory(dir->get(), 2);
    ASSERT_TRUE(limited);
    EXPECT_EQ(limited->size(), 2u);
}

TEST(Sys, DirectoryNamesFromTheDescriptorItselfWithABound)
{
    test::TemporaryFolder root;
    // More names than one read of the kernel's records holds.
    for (int i = 0; i < 2000; ++i)
        root.writeFile("entry-with-a-longish-name-" + std::to_string(i), "");
    struct Case {
        std::size_t limit;
        std::size_t names;
        bool truncated;
    };
    // Truncated means that names were left out, not that the limit was reached: 2000 names with
    // limit 2000 are complete, while 1999 leaves one out. A limit of 0 gives no names but still
    // reports that some exist.
    const Case cases[] = {{SIZE_MAX, 2000, false}, {2000, 2000, false}, {1999, 1999, true}, {0, 0, true}};
    for (const Case &c : cases) {
        auto dir = sys::openat(AT_FDCWD, root.path(), O_RDONLY | O_DIRECTORY);
        ASSERT_TRUE(dir);
        auto read = sys::readDirectoryNames(dir->get(), c.limit);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->names.size(), c.names) << c.limit;
        EXPECT_EQ(read->truncated, c.truncated) << c.limit;
        EXPECT_TRUE(std::ranges::none_of(read->names, [](const std::string &n) { return n == "." || n == ".."; }));
    }
    auto file = sys::openat(AT_FDCWD, root / "entry-with-a-longish-name-0", O_RDONLY);
    ASSERT_TRUE(file);
    EXPECT_EQ(sys::readDirectoryNames(file->get()).error().code, ENOTDIR);
}

TEST(Sys, ReadFileRefusesLinksNonRegularAndOversize)
{
    test::TemporaryFolder root;
    root.writeFile("small", "hello");
    root.makeSymlink("small", "link");
    root.makeFolder("folder");
    // No process writes to this FIFO, so an ordinary blocking open for reading would wait forever.
    // The call has to return, and with EINVAL.
    ASSERT_EQ(::mkfifo((root / "fifo").c_str(), 0600), 0);
    auto dir = sys::openat(AT_FDCWD, root.path(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(dir);
    // The limit is inclusive: five bytes fit a limit of 5. With 4 the read fails with EFBIG and
    // does not hand back a shortened file.
    EXPECT_EQ(sys::readFileAt(dir->get(), "small", 5).value_or("?"), "hello");
    EXPECT_EQ(sys::readFileAt(dir->get(), "small", 4).error().code, EFBIG);
    EXPECT_EQ(sys::readFileAt(dir->get(), "link", 100).error().code, ELOOP);
    EXPECT_FALSE(sys::readFileAt(dir->get(), "folder", 100));
    EXPECT_EQ(sys::readFileAt(dir->get(), "fifo", 100).error().code, EINVAL);
}

// The whole source whatever its offset, also from a file that reports no size; a source that
// cannot be read from its start fails instead of copying nothing.
TEST(Sys, CopyContentsCopiesEveryByteFromTheStart)
{
    test::TemporaryFolder root;
    std::string big(200'000, '\0');
    // Since 7 is odd, the pattern runs through all 256 byte values, zero included, before it
    // repeats. Text handling that stops at a NUL would show up.
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 7);
    root.writeFile("big", big);
    const auto copyOf = [&](int from, const std::string &name) -> SysResult<void> {
        // O_EXCL makes every copy need a name of its own, so no copy can be judged by the contents
        // of an earlier one.
        auto to = sys::openat(AT_FDCWD, root / name, O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (!to)
            return std::unexpected(to.error());
        return sys::copyContents(from, to->get());
    };
    auto bigFile = sys::openat(AT_FDCWD, root / "big", O_RDONLY);
    ASSERT_TRUE(bigFile);
    // With the offset at the end, a copy that merely read on from there would write nothing and
    // still report success.
    ASSERT_EQ(::lseek(bigFile->get(), 0, SEEK_END), static_cast<off_t>(big.size()));
    ASSERT_TRUE(copyOf(bigFile->get(), "big copy"));
    EXPECT_EQ(root.readFile("big copy"), big);

    // Files in /proc report size 0 although they have contents, so a copy that trusted the
    // reported size would come out empty.
    auto proc = sys::openat(AT_FDCWD, "/proc/self/cmdline", O_RDONLY);
    ASSERT_TRUE(proc);
    ASSERT_TRUE(copyOf(proc->get(), "cmdline copy"));
    EXPECT_FALSE(root.readFile("cmdline copy").empty());

    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    // Data is waiting in the pipe, so the failure is not for want of input: a pipe can't seek back
    // to its start, hence ESPIPE.
    ASSERT_EQ(::write(ends[1], "bytes", 5), 5);
    EXPECT_EQ(copyOf(ends[0], "pipe copy").error().code, ESPIPE);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(Sys, AtomicWriteReplacesWithMode)
{
    test::TemporaryFolder root;
    // The old file has mode 0644, so finding 0600 afterwards shows that the mode comes from the
    // call and not from the file replaced.
    root.writeFile("target", "old", 0644);
    ASSERT_TRUE(sys::writeFileAtomically(root / "target", "new contents", 0600));
    EXPECT_EQ(root.readFile("target"), "new contents");
    struct stat info {};
    ASSERT_EQ(::stat((root / "target").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    auto dir = sys::openat(AT_FDCWD, root.path(), O_RDONLY | O_DIRECTORY);
    EXPECT_EQ(sys::listDirectory(dir->get())->size(), 1u) << "no temporary file is left behind";
}

TEST(Sys, AnAtomicWriteRemovesTemporariesAKilledWriteLeft)
{
    test::TemporaryFolder root;
    const auto aged = [&](const std::string &name) {
        // Both times become 1000 seconds after the epoch, far older than any write in progress.
        // AT_SYMLINK_NOFOLLOW ages a link itself; the link made below has no target, so following
        // it would fail.
        const struct timespec old[2] = {{1'000, 0}, {1'000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (root / name).c_str(), old, AT_SYMLINK_NOFOLLOW), 0) << name;
    };
    struct Case {
        std::string name;
        bool stale;
    };
    // A stale name is a dot, the exact target name, ".tmp-" and then one or more digits with
    // nothing after them. The rows marked false each break one part of that, apart from the last
    // two, which match but are kept for the reasons given beside them.
    const Case cases[] = {
        {".Recovery.json.tmp-1234", true},
        {".Recovery.json.tmp-9", true},
        {".Recovery.json.tmp-", false},
        {".Recovery.json.tmp-12x", false},
        {".Recovery.jsonx.tmp-12", false},
        {"Recovery.json.tmp-12", false},
        {".Activity.json.tmp-12", false},
        {".Recovery.json.tmp-77", false}, // still written: its writer holds the lock
        {".Recovery.json.tmp-88", false}, // just created
    };
    for (const Case &c : cases)
        root.writeFile(c.name, "partial");
    for (const Case &c : cases) {
        // Everything but the fresh file is aged, so a recent time can't be what saves the other
        // names.
        if (c.name != ".Recovery.json.tmp-88")
            aged(c.name);
    }
    root.makeFolder(".Recovery.json.tmp-55");
    aged(".Recovery.json.tmp-55");
    root.makeSymlink(root / "Activity.json", ".Recovery.json.tmp-66");
    aged(".Recovery.json.tmp-66");
    // The lock belongs to this open descriptor, so writer has to stay in scope until the atomic
    // write below is done. Read access is enough for flock.
    auto writer = sys::openat(AT_FDCWD, root / ".Recovery.json.tmp-77", O_RDONLY);
    ASSERT_TRUE(writer);
    ASSERT_EQ(::flock(writer->get(), LOCK_EX), 0);

    ASSERT_TRUE(sys::writeFileAtomically(root / "Recovery.json", "[]", 0600));
    EXPECT_EQ(root.readFile("Recovery.json"), "[]");
    // A nonzero result from access means the file is gone, which must be so for exactly the stale
    // names.
    for (const Case &c : cases)
        EXPECT_EQ(::access((root / c.name).c_str(), F_OK) != 0, c.stale) << c.name;
    struct stat info {};
    // lstat looks at the entry itself. The link checked next dangles, so a call that follows links
    // would report it missing even though it was kept.
    EXPECT_EQ(::lstat((root / ".Recovery.json.tmp-55").c_str(), &info), 0) << "a folder is not ours";
    EXPECT_EQ(::lstat((root / ".Recovery.json.tmp-66").c_str(), &info), 0) << "a link is not ours";
}

TEST(Sys, ExclusiveRenameRefusesAnOccupiedName)
{
    test::TemporaryFolder root;
    root.writeFile("a", "a");
    root.writeFile("b", "b");
    auto dir = sys::openat(AT_FDCWD, root.path(), O_RDONLY | O_DIRECTORY);
    auto result = sys::renameat2(dir->get(), "a", dir->get(), "b", RENAME_NOREPLACE);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code, EEXIST);
    // The refused rename must leave the occupant's contents alone.
    EXPECT_EQ(root.readFile("b"), "b");
}

} // namespace
} // namespace quarnvel
