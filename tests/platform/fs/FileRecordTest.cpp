/*
 * Checks that a FileRecord describes a file closely enough to notice a change: two records of an
 * untouched entry are equal, and each change tried here makes them differ. The earlier tests use
 * real files and read them through take(), while the later ones pass a prepared RawStat to
 * fromStat or alter a sample record, which allows values that are hard to get from a real file.
 * otherGroup() finds a group for the one test that changes a file's group.
 */
#include "platform/fs/FileRecord.h"

#include "platform/fs/NoFollowFS.h"
#include "support/DistinctStat.h"
#include "support/SampleFileRecord.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <limits>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// A supplementary group of this user other than the file's, for a group change without root.
std::optional<gid_t> otherGroup()
{
    // With a size of 0, getgroups only returns the number of groups; the second call fills the
    // list.
    const int count = ::getgroups(0, nullptr);
    if (count <= 0)
        return std::nullopt;
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    if (::getgroups(count, groups.data()) < 0)
        return std::nullopt;
    for (gid_t group : groups) {
        // A new file normally takes the effective group, so changing to that one would change
        // nothing.
        if (group != ::getegid())
            return group;
    }
    return std::nullopt;
}

// Opens the folder just for this one reading. A failed reading is reported as a test failure and
// gives an empty record, so the caller can go on.
FileRecord take(const test::TemporaryFolder &root, const std::string &name)
{
    auto dir = ::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    auto record = NoFollowFS::recordAt(dir, name, name);
    ::close(dir);
    EXPECT_TRUE(record) << name;
    return record ? *record : FileRecord {};
}

TEST(FileRecord, EveryKindOfChangeBreaksEquality)
{
    struct Case {
        const char *change;
        std::function<void(const test::TemporaryFolder &)> apply;
    };
    // Each case starts from an "entry" of three bytes with two links, "entry" and "second".
    // Removing "second" takes the link count to 1, and adding "third" takes it to 3.
    const Case cases[] = {
        {"content appended",
            [](const auto &root) {
                const int fd = ::open((root / "entry").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
                ASSERT_EQ(::write(fd, "more", 4), 4);
                ::close(fd);
            }},
        {"mode", [](const auto &root) { ASSERT_EQ(::chmod((root / "entry").c_str(), 0600), 0); }},
        {"hard link removed", [](const auto &root) { ASSERT_EQ(::unlink((root / "second").c_str()), 0); }},
        {"hard link added",
            [](const auto &root) { ASSERT_EQ(::link((root / "entry").c_str(), (root / "third").c_str()), 0); }},
        {"renamed over",
            [](const auto &root) {
                // The content is the same three bytes, so the difference must come from the file's
                // identity and attributes, not its size.
                root.writeFile("other", "abc");
                ASSERT_EQ(::rename((root / "other").c_str(), (root / "entry").c_str()), 0);
            }},
    };
    for (const Case &c : cases) {
        test::TemporaryFolder root;
        root.writeFile("entry", "abc");
        ASSERT_EQ(::link((root / "entry").c_str(), (root / "second").c_str()), 0);
        const FileRecord before = take(root, "entry");
        // Without this check, records that never compare equal would pass the inequality below.
        EXPECT_EQ(before, take(root, "entry")) << "untouched, before " << c.change;
        c.apply(root);
        EXPECT_NE(before, take(root, "entry")) << c.change;
    }
}

TEST(FileRecord, OwnerChangeBreaksEquality)
{
    const auto group = otherGroup();
    if (!group)
        GTEST_SKIP() << "this user belongs to no second group, and an owner change needs root";
    test::TemporaryFolder root;
    root.writeFile("entry", "abc");
    const FileRecord before = take(root, "entry");
    // An owner of -1 leaves the owner as it is. The file's owner may give it to a group they
    // belong to without being root.
    ASSERT_EQ(::chown((root / "entry").c_str(), static_cast<uid_t>(-1), *group), 0);
    const FileRecord after = take(root, "entry");
    EXPECT_NE(before, after);
    EXPECT_EQ(after.groupID, *group);
}

TEST(FileRecord, SizesFollowTheFileType)
{
    test::TemporaryFolder root;
    root.writeFile("file", std::string(5000, 'x'));
    root.makeFolder("folder");
    root.makeSymlink("file", "link");
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const std::string socketPath = root / "socket";
    // sun_path has a fixed size, so the length is checked before the copy. Being strictly less
    // leaves room for the final zero, which the zeroed address already holds.
    ASSERT_LT(socketPath.size(), sizeof address.sun_path);
    std::copy(socketPath.begin(), socketPath.end(), address.sun_path);
    const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding is what creates the socket's entry in the folder; nothing needs to listen on it.
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);

    EXPECT_EQ(take(root, "file").logicalBytes, 5000);
    // Only the regular file reports a logical size. The link's own size would be 4, the length of
    // "file", yet its record says 0.
    for (const char *name : {"folder", "link", "socket"}) {
        const FileRecord record = take(root, name);
        EXPECT_EQ(record.logicalBytes, 0) << name;
        struct stat info { };
        ASSERT_EQ(::lstat((root / name).c_str(), &info), 0);
        // st_blocks counts units of 512 bytes, whatever block size the file system uses.
        EXPECT_EQ(record.allocatedBytes, info.st_blocks * 512) << name;
        EXPECT_EQ(record.linkCount, info.st_nlink) << name;
    }
    EXPECT_TRUE(S_ISLNK(take(root, "link").mode)) << "the link itself, never its target";
    ::close(sock);
}

TEST(FileRecord, ConversionTakesEveryIdentityFieldOfAStat)
{
    const RawStat stat = test::distinctStat(S_IFREG);
    // Each number differs from the others, so two fields swapped in the conversion would show. The
    // 18 blocks become 9216 bytes, and the negative seconds, a time before 1970, keep their sign.
    const FileRecord expected {.path = "Library/a", .device = 11, .inode = 13, .mode = S_IFREG | 0640,
        .linkCount = 14, .logicalBytes = 17, .allocatedBytes = 18 * 512, .modificationSeconds = -19,
        .modificationNanoseconds = 20, .changeSeconds = 21, .changeNanoseconds = 22, .ownerUID = 15, .groupID = 16,
        .mountID = 12};
    EXPECT_EQ(FileRecord::fromStat(stat, "Library/a"), expected);
}

TEST(FileRecord, ConversionSaturatesOutOfRangeValues)
{
    RawStat stat;
    stat.mode = S_IFREG | 0644;
    // This does not fit a signed 64-bit value; a plain cast would turn it into -1.
    stat.size = std::numeric_limits<std::uint64_t>::max();
    // 2^60 blocks of 512 bytes make 2^69, which wraps to 0 in 64 bits, so the limit has to be
    // applied before the multiplication can overflow.
    stat.blocks = std::uint64_t {1} << 60;
    const FileRecord record = FileRecord::fromStat(stat, "a");
    EXPECT_EQ(record.logicalBytes, std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(record.allocatedBytes, std::numeric_limits<std::int64_t>::max());
}

TEST(FileRecord, EqualityHasNoTolerance)
{
    const FileRecord base = test::sampleFileRecord();
    struct Case {
        const char *field;
        std::function<void(FileRecord &)> change;
    };
    // One nanosecond is enough to differ. An absent owner or mount differs from a known one; it
    // does not match everything.
    const Case cases[] = {
        {"changeNanoseconds", [](auto &r) { r.changeNanoseconds += 1; }},
        {"modificationNanoseconds", [](auto &r) { r.modificationNanoseconds -= 1; }},
        {"ownerUID absent", [](auto &r) { r.ownerUID.reset(); }},
        {"groupID", [](auto &r) { r.groupID = 21; }},
        {"mountID", [](auto &r) { r.mountID = 78; }},
        {"mountID absent", [](auto &r) { r.mountID.reset(); }},
        {"relativePath", [](auto &r) { r.path = "Library/Caches/A"; }},
        {"relativePath decomposed", [](auto &r) { r.path = "e\xCC\x81"; }},
    };
    for (const Case &c : cases) {
        // Each case alters its own copy, so a difference comes from that one field.
        FileRecord changed = base;
        c.change(changed);
        EXPECT_NE(base, changed) << c.field;
    }
    EXPECT_EQ(base, test::sampleFileRecord());
}

} // namespace
} // namespace quarnvel
