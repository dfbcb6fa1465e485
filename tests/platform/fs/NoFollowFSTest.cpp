/*
 * Runs the no-follow path calls against real temporary trees and tables of path text. Opening
 * calls are given the same target once as plain folders and once with a link in the way, so a
 * refusal can only come from the link. Text calls are checked for how they split a path relative
 * to a home and which error they report. Errors are compared by kind, errno and often exact
 * wording. Descriptors for the fixture folders come from a plain open that does follow links, and
 * they must outlive the calls that borrow their numbers.
 */
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/fs/NoFollowFS.h"

#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using ErrorKind = FileError::Kind;

// O_DIRECTORY makes this fail on anything but a folder, and O_CLOEXEC is relied on later, where a
// listing must leave the flags of the caller's descriptor as they were. A failed open is not
// reported here; it shows up as a failure of the call that uses the descriptor.
UniqueFd openPlain(const std::string &path)
{
    return UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

TEST(NoFollowFS, OpenHomeRefusesALinkAtEveryLevel)
{
    // The real tree is built once and must survive all passes, since each pass only points a link
    // into it.
    test::TemporaryFolder root;
    root.makeFolder("real/a/b/home");
    const std::string home = root / "a/b/home";
    // Each level in turn becomes a link to the real folder of that level.
    const char *levels[] = {"a", "a/b", "a/b/home"};
    for (const char *level : levels) {
        // Every pass starts from plain folders again. After the first pass "a" is a link, and
        // remove_all takes away the link itself without entering its target, so "real" stays
        // whole.
        std::filesystem::remove_all(root / "a");
        root.makeFolder("a/b/home");
        // The level and all below it go, which frees the name for the link. For "a/b" this leaves
        // "a" as a real folder holding only the link "b", which points to "real/a/b".
        std::filesystem::remove_all(root / level);
        root.makeSymlink(root / (std::string("real/") + level), level);
        auto opened = NoFollowFS::openHome(home);
        ASSERT_FALSE(opened) << level;
        EXPECT_EQ(opened.error().kind, ErrorKind::posix) << level;
        // The error names just the component that was refused: for level "a/b" the message has to
        // begin with "b: ". Searching backwards from position 0 can match only at the start, so
        // this is a prefix test.
        const std::string piece = std::filesystem::path(level).filename();
        EXPECT_EQ(opened.error().message().rfind(piece + ": ", 0), 0u) << opened.error().message();

        // Resolving the links first is the way to open such a home. The comparison below also
        // needs the temporary root's own path to be free of links, or the canonical form would
        // differ in its first part.
        const std::string canonical = NoFollowFS::canonicalHome(home);
        EXPECT_EQ(canonical, root / "real/a/b/home");
        EXPECT_TRUE(NoFollowFS::openHome(canonical)) << "the canonical form has no link left";
    }
}

TEST(NoFollowFS, OpenHomeRefusesRootAndRelativePaths)
{
    // The root in both spellings, nothing at all and a relative path all get the same unsafe-path
    // error, not an errno from a lookup.
    for (const char *home : {"/", "//", "", "relative/home"}) {
        auto opened = NoFollowFS::openHome(home);
        ASSERT_FALSE(opened) << home;
        EXPECT_EQ(opened.error(), FileError::unsafePath("A non-root local home directory is required."));
    }
    // An acceptable path that does not exist is a system error instead, and its message carries
    // only the last component, not the whole path.
    test::TemporaryFolder root;
    auto missing = NoFollowFS::openHome(root / "missing");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isPosix(ENOENT));
    EXPECT_EQ(missing.error().message(), "missing: No such file or directory");
}

TEST(NoFollowFS, OpenAbsoluteRefusesBadAncestryAndLinks)
{
    // Doubled and trailing slashes are accepted, and so is "/", which the home call refuses. Dot
    // components are not, even where they lead to a folder that exists.
    test::TemporaryFolder root;
    root.makeFolder("real/inside");
    ASSERT_EQ(::symlink((root / "real").c_str(), (root / "link").c_str()), 0);
    EXPECT_TRUE(NoFollowFS::openAbsolute(root / "real//inside/"));
    EXPECT_TRUE(NoFollowFS::openAbsolute("/"));

    // The explicit length 6 covers the five characters of the literal and its terminator. Without
    // it the string would end at the embedded NUL and become the harmless name "re".
    const std::string unsafe[] = {"relative/path", root / "real/../real", root / "./real", root / std::string("re\0al", 6)};
    for (const std::string &path : unsafe)
        EXPECT_EQ(NoFollowFS::openAbsolute(path).error(), FileError::unsafePath("The path has invalid ancestry.")) << path;

    struct Case {
        std::string path;
        int code;
    };
    const Case cases[] = {
        // A no-follow folder open of a link is refused as not a folder.
        {root / "link/inside", ENOTDIR},
        {root / "link", ENOTDIR},
        {root / "missing/inside", ENOENT},
    };
    // The errno is checked first, then the whole error. For "missing/inside" the lookup already
    // fails at "missing", yet the error has to carry the full path.
    for (const Case &c : cases) {
        const auto opened = NoFollowFS::openAbsolute(c.path);
        ASSERT_FALSE(opened) << c.path;
        EXPECT_TRUE(opened.error().isPosix(c.code)) << c.path << ": " << opened.error().message();
        // The whole path names the failure, as every caller shows it.
        EXPECT_EQ(opened.error(), FileError::posix(c.path, c.code));
    }
}

TEST(NoFollowFS, CanonicalHomeLeavesAnUnresolvablePathAlone)
{
    // This holds only while no such folder exists on the machine; a path that cannot be resolved
    // comes back unchanged and not as an error or an empty string.
    EXPECT_EQ(NoFollowFS::canonicalHome("/no/such/home/anywhere"), "/no/such/home/anywhere");
    auto current = NoFollowFS::currentHome();
    ASSERT_TRUE(current);
    EXPECT_EQ(current->front(), '/');
}

TEST(NoFollowFS, StandardizedPathIsThePlatformsOne)
{
    // A path or home that only its standardized form places below the home.
    struct Case {
        const char *path;
        const char *home;
        std::vector<std::string> components;
    };
    // An empty component list marks a row that must be refused. Dots are resolved on both sides
    // before comparing: the home "/Users/ann/.." becomes "/Users", so "/Users/ann/x" yields "ann"
    // and "x". In the last row the home resolves to the path itself, and a home does not lie below
    // itself.
    const Case cases[] = {
        {"/Users/ann/Library/x", "/Users/./ann", {"Library", "x"}},
        {"/Users/ann/Library/x", "/Users/bob/../ann/", {"Library", "x"}},
        {"/Users//ann/Library/x", "/Users/ann", {"Library", "x"}},
        {"/Users/ann/x", "/Users/ann/..", {"ann", "x"}},
        {"/Users/ann/x", "/Users/ann/../anna", {}},
        {"/Users/ann/x", "/Users/bob/../../Users/ann/x", {}},
    };
    for (const Case &c : cases) {
        const auto components = NoFollowFS::relativeComponents(c.path, c.home);
        if (c.components.empty()) {
            ASSERT_FALSE(components) << c.path << " in " << c.home;
            EXPECT_EQ(components.error(),
                FileError::unsafePath(std::string("Path is outside the configured home: ") + c.path));
        } else {
            ASSERT_TRUE(components) << c.path << " in " << c.home << ": " << components.error().message();
            EXPECT_EQ(*components, c.components) << c.path << " in " << c.home;
        }
    }
    // Here the expected value is whatever the general splitter gives, so the two must agree on
    // climbing above the root, on relative paths and on empty text. The pieces are copied into
    // strings to make both sides the same type.
    for (const char *path : {"/Users/ann//a/./b/../c/", "/../x", "a/../b", "../a", "", "./"}) {
        const auto pieces = path::components(path);
        EXPECT_EQ(nofollow::pathComponents(path), std::vector<std::string>(pieces.begin(), pieces.end())) << path;
    }
}

TEST(NoFollowFS, RelativeComponents)
{
    struct Case {
        std::string path;
        std::string home;
        std::vector<std::string> components;
        std::string error;
    };
    const std::string outside = "Path is outside the configured home: ";
    // Where dots stand decides their fate. "/Users/bob/../ann/b" has them before the home is
    // reached, so they are resolved and "b" remains. "/Users/ann/a/../b" has them after the home's
    // own spelling and is refused, though it would stay inside. "/Users/anna/x" shows that the
    // home must match whole components, not just leading characters. Bytes that are not UTF-8
    // pass, while line breaks and NUL do not; the length 14 keeps the "b" after the NUL.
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
    // A row with no error text expects success; otherwise the text must match exactly, as an
    // unsafe-path error.
    for (const Case &c : cases) {
        auto components = NoFollowFS::relativeComponents(c.path, c.home);
        if (c.error.empty()) {
            ASSERT_TRUE(components) << c.path << ": " << components.error().message();
            EXPECT_EQ(*components, c.components) << c.path;
        } else {
            ASSERT_FALSE(components) << c.path;
            EXPECT_EQ(components.error(), FileError::unsafePath(c.error)) << c.path;
        }
    }
}

TEST(NoFollowFS, OpenParentRefusesALinkOrFileAtEveryLevel)
{
    test::TemporaryFolder home;
    home.makeFolder("a/b/c");
    home.writeFile("a/b/c/entry", "x");
    home.makeFolder("elsewhere/b/c");
    const UniqueFd homeFd = openPlain(home.path());

    // All components but the last are opened as folders, and the last is only handed back as a
    // name. Looking it up through the returned descriptor shows that this is the folder holding
    // it.
    auto parent = NoFollowFS::openParent({"a", "b", "c", "entry"}, homeFd.get());
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->name, "entry");
    EXPECT_EQ(::faccessat(parent->fd.get(), "entry", F_OK, AT_SYMLINK_NOFOLLOW), 0);

    for (const char *level : {"a", "a/b", "a/b/c"}) {
        test::TemporaryFolder scratch;
        const std::string moved = scratch / "moved";
        // The folder moves out and a link to it takes its place, so following the link would still
        // reach "entry". The rename needs both temporary folders on one file system.
        ASSERT_EQ(::rename((home / level).c_str(), moved.c_str()), 0);
        home.makeSymlink(moved, level);
        auto refused = NoFollowFS::openParent({"a", "b", "c", "entry"}, homeFd.get());
        ASSERT_FALSE(refused) << level;
        EXPECT_EQ(refused.error().kind, ErrorKind::posix) << level;
        // The link has to go before the folder can return, as a folder cannot be renamed over a
        // link. The next level needs the plain tree back.
        ASSERT_EQ(::unlink((home / level).c_str()), 0);
        ASSERT_EQ(::rename(moved.c_str(), (home / level).c_str()), 0);
    }
    home.writeFile("file", "");
    auto throughFile = NoFollowFS::openParent({"file", "entry"}, homeFd.get());
    ASSERT_FALSE(throughFile);
    EXPECT_TRUE(throughFile.error().isPosix(ENOTDIR));

    // With no component there is no name to hand back, so the home is refused. A component with a
    // slash inside is refused too: a no-follow open guards only the last part of what it is given,
    // so "a/b" would let a link at "a" through.
    EXPECT_EQ(NoFollowFS::openParent({}, homeFd.get()).error(), FileError::unsafePath("Home itself is protected."));
    EXPECT_EQ(NoFollowFS::openParent({"a", ".."}, homeFd.get()).error(),
        FileError::unsafePath("Invalid path components."));
    EXPECT_EQ(NoFollowFS::openParent({"a/b", "c"}, homeFd.get()).error(),
        FileError::unsafePath("Invalid path components."));
}

TEST(NoFollowFS, OpenParentOfOneComponentDuplicatesTheHome)
{
    test::TemporaryFolder home;
    const UniqueFd homeFd = openPlain(home.path());
    auto parent = NoFollowFS::openParent({"entry"}, homeFd.get());
    ASSERT_TRUE(parent);
    // No folder has to be opened for a single component, so the parent is the home itself. It must
    // come as a descriptor of its own, or closing the result would close the caller's.
    EXPECT_NE(parent->fd.get(), homeFd.get());
    EXPECT_EQ(parent->name, "entry");
    struct stat a {
    }, b {};
    ASSERT_EQ(::fstat(parent->fd.get(), &a), 0);
    ASSERT_EQ(::fstat(homeFd.get(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    // A plain dup clears close-on-exec, so the flag has to be set on the copy as well.
    EXPECT_EQ(::fcntl(parent->fd.get(), F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
}

// The folder of a listed entry is reached from its root, whose own links count as chosen,
// and below it through no link; a root length that cuts a name in two is refused. A root in
// the home is reached from the home without a link: one whose links lead out of it is refused.
TEST(NoFollowFS, OpenParentBelowRootFollowsOnlyTheRootsOwnLinks)
{
    test::TemporaryFolder root;
    root.writeFile("real/chosen/sub/file", "x");
    root.writeFile("real/elsewhere/file", "x");
    root.makeSymlink(root / "real/chosen", "chosen");
    root.makeSymlink(root / "real/elsewhere", "real/chosen/linked");
    // Both "Pictures" folders hold the same "sub/file", so a wrongly followed link would open
    // without trouble. Only the place a link leads to tells "Moved", out of the home, from
    // "Chosen", within it.
    root.writeFile("home/Pictures/sub/file", "x");
    root.writeFile("outside/Pictures/sub/file", "x");
    root.makeSymlink(root / "outside/Pictures", "home/Moved");
    root.makeSymlink(root / "home/Pictures", "home/Chosen");
    root.makeSymlink(root / "home", "linkedHome");
    const std::string chosen = root / "chosen";
    const std::string home = root / "home";
    const std::string linkedHome = root / "linkedHome";
    struct Case {
        const char *name;
        std::string path;
        std::size_t rootLength;
        std::string home;
        std::optional<int> error; // errno of a refusal; none: unsafe
        bool opened;
    };
    // The root length counts the characters of the path that belong to the root: "/Pictures" adds
    // 9 to the home, "/Moved" 6 and "/Chosen" 7. Length 0 leaves no root, so the link "chosen"
    // becomes an ordinary step and fails with ENOTDIR. One less than the full length cuts the name
    // to "chose". A link out of the home gives ELOOP, unlike a link met below the root.
    const Case cases[] = {
        {"below a root reached through a link", chosen + "/sub/file", chosen.size(), home, {}, true},
        {"the root's link taken as a step", chosen + "/sub/file", 0, home, ENOTDIR, false},
        {"a link below the root", chosen + "/linked/file", chosen.size(), home, ENOTDIR, false},
        {"a root length inside a name", chosen + "/sub/file", chosen.size() - 1, home, {}, false},
        {"the root itself", chosen, chosen.size(), home, {}, false},
        {"a dot-dot below the root", chosen + "/../real/chosen/sub/file", chosen.size(), home, {}, false},
        {"a root in the home", home + "/Pictures/sub/file", home.size() + 9, home, {}, true},
        {"the home as the root", home + "/Pictures/sub/file", home.size(), home, {}, true},
        {"a root in the home linked out of it", home + "/Moved/sub/file", home.size() + 6, home, ELOOP, false},
        {"a root in the home linked within it", home + "/Chosen/sub/file", home.size() + 7, home, {}, true},
        {"a root in a home spelled through a link", linkedHome + "/Pictures/sub/file", linkedHome.size() + 9,
            linkedHome, {}, true},
        {"a root linked out of a home spelled through a link", linkedHome + "/Moved/sub/file",
            linkedHome.size() + 6, linkedHome, ELOOP, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto parent = NoFollowFS::openParentBelowRoot(c.path, c.rootLength, c.home);
        ASSERT_EQ(parent.has_value(), c.opened) << (parent ? "" : parent.error().message());
        if (parent) {
            EXPECT_EQ(parent->name, "file");
            // The file is looked up through the descriptor to show that the right folder was
            // opened, not merely that some folder was.
            struct stat info { };
            EXPECT_EQ(::fstatat(parent->fd.get(), "file", &info, AT_SYMLINK_NOFOLLOW), 0);
        } else if (c.error) {
            EXPECT_TRUE(parent.error().isPosix(*c.error)) << parent.error().message();
        } else {
            EXPECT_EQ(parent.error().kind, ErrorKind::unsafePath) << parent.error().message();
        }
    }
}

TEST(NoFollowFS, NamesWithinABound)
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
    // The bound is inclusive: three names pass with 3 and fail with 2. A negative bound acts as
    // zero, so -5 is reported as 0, while an empty folder passes even with -1. The rows hold bare
    // descriptor numbers, valid only as long as the two owners above live.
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
        auto names = NoFollowFS::names(c.fd, c.maximum);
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
    // Names come sorted by byte value: "A" is 0x41, "b" is 0x62 and the accented letter begins
    // with 0xC3. The files were created in another order.
    EXPECT_EQ(*NoFollowFS::names(three.get(), std::nullopt), (std::vector<std::string> {"A", "b", "\xC3\xA9"}));

    // A descriptor already read to its end still lists everything.
    (void)NoFollowFS::names(three.get(), std::nullopt);
    ::lseek(three.get(), 0, SEEK_END);
    // Duplicated descriptors share one read position, so a listing has to start over from the
    // beginning and not from where the caller's descriptor stands.
    EXPECT_EQ(NoFollowFS::names(three.get(), std::nullopt)->size(), 3u);
    EXPECT_EQ(::fcntl(three.get(), F_GETFD), FD_CLOEXEC) << "the caller's descriptor stays open";
}

TEST(NoFollowFS, NamesObservesCancellation)
{
    test::TemporaryFolder root;
    root.writeFile("a", "");
    const UniqueFd dir = openPlain(root.path());
    std::stop_source stop;
    // The stop is requested before the call, so the outcome does not depend on timing. The result
    // must be a cancellation error, not a short list.
    stop.request_stop();
    auto names = NoFollowFS::names(dir.get(), std::nullopt, stop.get_token());
    ASSERT_FALSE(names);
    EXPECT_TRUE(names.error().isCancellation());
}

TEST(NoFollowFS, OpenDirectoryBeneathRefusesLinksAndFiles)
{
    test::TemporaryFolder root;
    root.makeFolder("Library/Caches");
    root.makeFolder("real");
    root.makeSymlink(root / "real", "Library/Linked");
    root.writeFile("Library/file", "");
    const UniqueFd rootFd = openPlain(root.path());
    // Here the last component is opened as a folder too, and an empty list stands for the starting
    // folder itself, where asking for a parent would be an error.
    EXPECT_TRUE(NoFollowFS::openDirectoryBeneath(rootFd.get(), std::vector<std::string> {"Library", "Caches"}));
    EXPECT_TRUE(NoFollowFS::openDirectoryBeneath(rootFd.get(), std::vector<std::string> {}));
    // "Library/Caches" does exist, but as a single component it is refused because of its slash.
    // No row is empty, which the use of back() in the message needs.
    for (const std::vector<std::string> &components : std::vector<std::vector<std::string>> {
             {"Library", "Linked"}, {"Library", "file"}, {"Library", ".."}, {"Library/Caches"}}) {
        EXPECT_FALSE(NoFollowFS::openDirectoryBeneath(rootFd.get(), components)) << components.back();
    }
}

} // namespace
} // namespace quarnvel
