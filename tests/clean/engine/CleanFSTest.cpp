/*
 * Checks how paths are split and validated, and how folders are opened and listed through
 * descriptors, using small temporary trees. The path tests compare text only, while the others
 * build real folders and links and start from an ordinary descriptor of the top folder. Refusals
 * are told apart by kind: a path that breaks a rule gives an unsafe path error, a step the system
 * rejects gives a posix error, and an oversized listing gives its own kind with the bound in it.
 */
#include "clean/engine/CleanFS.h"
#include "platform/PathText.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using ErrorKind = CleanEngineError::Kind;

// Opens by the normal path lookup, which follows links in the path, so the tests get their
// starting descriptor without relying on the functions they check.
UniqueFd openPlain(const std::string &path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// In the round for a/b, root/a/b is a link to root/real/a/b, so the home path still leads to a
// real folder and only the link can be the cause of the refusal.
TEST(CleanFS, OpenHomeRefusesALinkAtEveryLevel)
{
    test::TemporaryFolder root;
    root.makeFolder("real/a/b/home");
    const std::string home = root / "a/b/home";
    // Each level in turn becomes a link to the real folder of that level.
    const char *levels[] = {"a", "a/b", "a/b/home"};
    for (const char *level : levels) {
        // remove_all deletes a link itself and not what it points to, so the tree under real
        // survives from one round to the next.
        std::filesystem::remove_all(root / "a");
        root.makeFolder("a/b/home");
        // The folder just made has to go first, because a link cannot be created under a name that
        // is taken.
        std::filesystem::remove_all(root / level);
        root.makeSymlink(root / (std::string("real/") + level), level);
        auto opened = CleanFS::openHome(home);
        ASSERT_FALSE(opened) << level;
        EXPECT_EQ(opened.error().kind, ErrorKind::posix) << level;
        const std::string piece = std::filesystem::path(level).filename();
        // A match at position 0 is a prefix test: for level a/b the message has to start with "b:
        // ", naming the single piece that failed and not the whole path.
        EXPECT_EQ(opened.error().message().rfind(piece + ": ", 0), 0u) << opened.error().message();

        const std::string canonical = CleanFS::canonicalHome(home);
        // This equality also needs the temporary root's own path to be free of links, as the
        // canonical form resolves those too.
        EXPECT_EQ(canonical, root / "real/a/b/home");
        EXPECT_TRUE(CleanFS::openHome(canonical)) << "the canonical form has no link left";
    }
}

TEST(CleanFS, OpenHomeRefusesRootAndRelativePaths)
{
    for (const char *home : {"/", "//", "", "relative/home"}) {
        auto opened = CleanFS::openHome(home);
        ASSERT_FALSE(opened) << home;
        // The whole error is compared, kind and text, so the root, the empty path and a relative
        // path are all refused for the same stated reason.
        EXPECT_EQ(opened.error(), CleanEngineError::unsafePath("A non-root local home directory is required."));
    }
    test::TemporaryFolder root;
    auto missing = CleanFS::openHome(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().message(), "missing: No such file or directory");
}

TEST(CleanFS, CanonicalHomeLeavesAnUnresolvablePathAlone)
{
    // With nothing to resolve, the input comes back unchanged; the error then appears when the
    // home is opened.
    EXPECT_EQ(CleanFS::canonicalHome("/no/such/home/anywhere"), "/no/such/home/anywhere");
    auto current = CleanFS::currentHome();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->front(), '/');
}

TEST(CleanFS, StandardizedPathIsThePlatformsOne)
{
    for (const char *path : {"/Users/ann//a/./b/../c/", "/../x", "a/../b", "../a", "", "./"}) {
        // The expected value comes from the platform function itself, so the table lists inputs
        // only and the two cannot drift apart unnoticed.
        EXPECT_EQ(CleanFS::standardizedPath(path), path::standardized(path)) << path;
        const auto pieces = path::components(path);
        EXPECT_EQ(CleanFS::pathComponents(path), std::vector<std::string>(pieces.begin(), pieces.end())) << path;
    }
}

TEST(CleanFS, RelativeComponents)
{
    // An empty error text marks a case that must succeed; otherwise components is ignored and the
    // text must match.
    struct Case {
        std::string path;
        std::string home;
        std::vector<std::string> components;
        std::string error;
    };
    const std::string outside = "Path is outside the configured home: ";
    // The home is matched by whole components, so /Users/anna/x is outside /Users/ann although the
    // text begins alike. Dots count by where they stand: /Users/bob/../ann/b reaches the home and
    // yields "b", while any dot component after the home is invalid, even in /Users/ann/a/../b,
    // which would stay inside. The case with a zero byte passes the length 14, since a string
    // built from the bare literal would end at that byte. Bytes that are not valid UTF-8 are
    // accepted and kept as they are.
    const Case cases[] = {
        {"/Users/ann/Library/Caches/x", "/Users/ann", {"Library", "Caches", "x"}, ""},
        {"/Users/ann//Library/", "/Users/ann/", {"Library"}, ""},
        {"/Users/ann", "/Users/ann", {}, outside + "/Users/ann"},
        {"/Users/ann/", "/Users/ann", {}, outside + "/Users/ann"},
        {"/Users/anna/x", "/Users/ann", {}, outside + "/Users/anna/x"},
        {"/Users/ann/a/../b", "/Users/ann", {}, "Invalid path components."},
        {"/Users/ann/./b", "/Users/ann", {}, "Invalid path components."},
        {"/Users/bob/../ann/b", "/Users/ann", {"b"}, ""},
        {"/Users/ann/../bob/b", "/Users/ann", {}, "Invalid path components."},
        {"/Users/ann/a\nb", "/Users/ann", {}, "Invalid path components."},
        {"/Users/ann/a/b\rc/d", "/Users/ann", {}, "Invalid path components."},
        {std::string("/Users/ann/a\0b", 14), "/Users/ann", {}, "Invalid path components."},
        {"/Users/ann/\xFF\xFE", "/Users/ann", {"\xFF\xFE"}, ""},
        {"Users/ann/x", "/Users/ann", {}, "Only local file URLs are supported."},
        {"/Users/ann/x", "Users/ann", {}, "Only local file URLs are supported."},
    };
    for (const Case &c : cases) {
        auto components = CleanFS::relativeComponents(c.path, c.home);
        if (c.error.empty()) {
            ASSERT_TRUE(components) << c.path << ": " << components.error().message();
            EXPECT_EQ(*components, c.components) << c.path;
        } else {
            ASSERT_FALSE(components) << c.path;
            EXPECT_EQ(components.error(), CleanEngineError::unsafePath(c.error)) << c.path;
        }
    }
}

// Each of the three folders above the entry is replaced by a link in turn, then put back so the
// next round starts from the same tree.
TEST(CleanFS, OpenParentRefusesALinkOrFileAtEveryLevel)
{
    test::TemporaryFolder home;
    home.makeFolder("a/b/c");
    home.writeFile("a/b/c/entry", "x");
    home.makeFolder("elsewhere/b/c");
    const UniqueFd homeFd = openPlain(home.path());

    auto parent = CleanFS::openParent({"a", "b", "c", "entry"}, homeFd.get());
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->name, "entry");
    // The name is looked up relative to the returned descriptor, which shows that it really is the
    // folder holding the entry.
    EXPECT_EQ(::faccessat(parent->fd.get(), "entry", F_OK, AT_SYMLINK_NOFOLLOW), 0);

    for (const char *level : {"a", "a/b", "a/b/c"}) {
        test::TemporaryFolder scratch;
        const std::string moved = scratch / "moved";
        // The link will lead to the very same folder, so a plain path lookup would still find the
        // entry. rename works only within one file system, so both temporary folders must share
        // one.
        ASSERT_EQ(::rename((home / level).c_str(), moved.c_str()), 0);
        home.makeSymlink(moved, level);
        auto refused = CleanFS::openParent({"a", "b", "c", "entry"}, homeFd.get());
        ASSERT_FALSE(refused) << level;
        EXPECT_EQ(refused.error().kind, ErrorKind::posix) << level;
        // The link has to be removed before the folder moves back, because rename refuses to put a
        // directory over something that is not one.
        ASSERT_EQ(::unlink((home / level).c_str()), 0);
        ASSERT_EQ(::rename(moved.c_str(), (home / level).c_str()), 0);
    }
    home.writeFile("file", "");
    auto throughFile = CleanFS::openParent({"file", "entry"}, homeFd.get());
    ASSERT_FALSE(throughFile);
    // A plain file in the middle of the path gives exactly ENOTDIR, while the link cases above pin
    // down only the kind of error.
    EXPECT_TRUE(throughFile.error().isPosix(ENOTDIR));

    EXPECT_EQ(CleanFS::openParent({}, homeFd.get()).error(), CleanEngineError::unsafePath("Home itself is protected."));
    EXPECT_EQ(CleanFS::openParent({"a", ".."}, homeFd.get()).error(),
        CleanEngineError::unsafePath("Invalid path components."));
    // A component that contains a slash is refused although a/b exists, since it would let the
    // system walk two levels in one step, unchecked.
    EXPECT_EQ(CleanFS::openParent({"a/b", "c"}, homeFd.get()).error(),
        CleanEngineError::unsafePath("Invalid path components."));
}

TEST(CleanFS, OpenParentOfOneComponentDuplicatesTheHome)
{
    test::TemporaryFolder home;
    const UniqueFd homeFd = openPlain(home.path());
    auto parent = CleanFS::openParent({"entry"}, homeFd.get());
    ASSERT_TRUE(parent);
    // With one component the parent is the home itself. The result owns its descriptor and closes
    // it, so handing back the caller's number would close the home under the caller.
    EXPECT_NE(parent->fd.get(), homeFd.get());
    EXPECT_EQ(parent->name, "entry");
    struct stat a {
    }, b {};
    ASSERT_EQ(::fstat(parent->fd.get(), &a), 0);
    ASSERT_EQ(::fstat(homeFd.get(), &b), 0);
    // Different numbers but one inode: the new descriptor refers to the same folder.
    EXPECT_EQ(a.st_ino, b.st_ino);
    // A plain dup clears the close-on-exec flag, so the copy has to be made in a way that sets it.
    EXPECT_EQ(::fcntl(parent->fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

TEST(CleanFS, NamesWithinABound)
{
    test::TemporaryFolder root;
    root.makeFolder("empty");
    root.makeFolder("three");
    for (const char *name : {"b", "\xC3\xA9", "A"})
        root.writeFile(std::string("three/") + name, "");
    const UniqueFd empty = openPlain(root / "empty");
    const UniqueFd three = openPlain(root / "three");

    struct Case {
        int fd;
        std::optional<std::int64_t> maximum;
        std::optional<std::int64_t> limit; // the bound reported, when refused
    };
    // A folder is refused only when it holds more names than the bound: three names pass with 3
    // and fail with 2. A negative bound acts as zero, so -5 is reported as 0, and an empty folder
    // passes even with -1.
    const Case cases[] = {
        {empty.get(), std::nullopt, std::nullopt},
        {empty.get(), 0, std::nullopt},
        {empty.get(), -1, std::nullopt},
        {three.get(), std::nullopt, std::nullopt},
        {three.get(), 3, std::nullopt},
        {three.get(), 2, 2},
        {three.get(), 0, 0},
        {three.get(), -5, 0},
    };
    for (const Case &c : cases) {
        auto names = CleanFS::names(c.fd, c.maximum);
        if (!c.limit) {
            ASSERT_TRUE(names) << names.error().message();
            EXPECT_EQ(names->size(), c.fd == empty.get() ? 0u : 3u);
            continue;
        }
        ASSERT_FALSE(names);
        EXPECT_EQ(names.error().kind, ErrorKind::directoryListingLimit);
        EXPECT_EQ(names.error().maximum, *c.limit);
        EXPECT_EQ(names.error().message(),
            "Directory entry limit " + std::to_string(*c.limit) + " reached; no incomplete tree is removable.");
    }
    // Names are sorted by byte value and not by locale: "A" is 0x41, "b" is 0x62 and the accented
    // letter starts with 0xC3.
    EXPECT_EQ(*CleanFS::names(three.get(), std::nullopt), (std::vector<std::string> {"A", "b", "\xC3\xA9"}));

    // A descriptor already read to its end still lists everything.
    (void)CleanFS::names(three.get(), std::nullopt);
    ::lseek(three.get(), 0, SEEK_END);
    // The read position belongs to the open folder and is shared with duplicates, so the listing
    // has to start over by itself.
    EXPECT_EQ(CleanFS::names(three.get(), std::nullopt)->size(), 3u);
    // F_GETFD gives -1 for a closed descriptor, so this shows that it is open and that its flag is
    // unchanged.
    EXPECT_EQ(::fcntl(three.get(), F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
}

TEST(CleanFS, NamesObservesCancellation)
{
    test::TemporaryFolder root;
    root.writeFile("a", "");
    const UniqueFd dir = openPlain(root.path());
    std::stop_source stop;
    // The stop is requested before the call, so even a folder with one name must not be listed.
    stop.request_stop();
    auto names = CleanFS::names(dir.get(), std::nullopt, stop.get_token());
    ASSERT_FALSE(names);
    EXPECT_TRUE(names.error().isCancellation());
}

TEST(CleanFS, OpenDirectoryBeneathRefusesLinksAndFiles)
{
    test::TemporaryFolder root;
    root.makeFolder("Library/Caches");
    root.makeFolder("real");
    root.makeSymlink(root / "real", "Library/Linked");
    root.writeFile("Library/file", "");
    const UniqueFd rootFd = openPlain(root.path());
    EXPECT_TRUE(CleanFS::openDirectoryBeneath(rootFd.get(), std::vector<std::string> {"Library", "Caches"}));
    // No components means the starting folder itself, which is valid here, unlike the empty list
    // given to openParent.
    EXPECT_TRUE(CleanFS::openDirectoryBeneath(rootFd.get(), std::vector<std::string> {}));
    // The last case names an existing folder but as one component with a slash, which is refused
    // just like "..".
    for (const std::vector<std::string> &components : std::vector<std::vector<std::string>> {
             {"Library", "Linked"}, {"Library", "file"}, {"Library", ".."}, {"Library/Caches"}}) {
        EXPECT_FALSE(CleanFS::openDirectoryBeneath(rootFd.get(), components)) << components.back();
    }
}

} // namespace
} // namespace quarnvel
