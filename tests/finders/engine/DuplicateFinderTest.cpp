/*
 * Builds small trees in temporary folders and checks what a duplicate scan reports about them:
 * groups, skipped folders, unread files, counts and progress. finder() fixes the settings,
 * scanned() runs a scan that should succeed, and groupPaths() turns its groups into relative paths
 * whose order is part of what is compared. Tests that need a file to change in the middle of a
 * scan make the change inside the progress callback, using the reported phase to pick the moment.
 * Opening, hashing, comparing and merging are also called directly where a scan could not set up
 * the case exactly.
 */
#include "finders/engine/DuplicateFinder.h"

#include "finders/engine/DuplicateComparison.h"

#include "ListedFile.h"
#include "foundation/Sha256.h"
#include "platform/Sys.h"
#include "platform/UniqueFd.h"
#include "support/DeepTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::listed;

namespace fs = std::filesystem;

// The same seed gives the same bytes on each run, since the standard fixes the output of mt19937,
// while different seeds keep the test files from matching by accident. The cast keeps the low byte
// of each number.
std::string noise(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char &c : bytes)
        c = static_cast<char>(random());
    return bytes;
}

// The default minimum of 1 leaves empty files out of the groups, and maximum caps the number of
// files listed, not their size. The 1000 is the user id that makes .Trash-1000, but not
// .Trash-1001, an excluded folder in ExclusionRule.
DuplicateFinder finder(const test::TemporaryFolder &home, std::vector<std::string> roots, std::int64_t minimum = 1,
    std::int64_t maximum = 2000000)
{
    return DuplicateFinder(std::move(roots), minimum, maximum, home.path(), 1000);
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. A failed scan is
// reported and replaced by an empty result, so the caller can carry on.
DuplicateScanResult scanned(const DuplicateFinder &finder)
{
    auto result = finder.scan([](const DuplicateScanProgress &) {}, {});
    EXPECT_TRUE(result);
    return result.value_or(DuplicateScanResult {});
}

// Cuts base and the slash after it from each path, so with base "/tmp/h" the path "/tmp/h/a/x"
// becomes "a/x". Groups and files stay in the order of the result, so comparisons check the
// ordering too.
std::vector<std::vector<std::string>> groupPaths(const DuplicateScanResult &result, const std::string &base)
{
    std::vector<std::vector<std::string>> groups;
    for (const DuplicateGroup &group : result.groups) {
        std::vector<std::string> paths;
        for (const DuplicateCopy &file : group.files)
            paths.push_back(file.path().substr(base.size() + 1));
        groups.push_back(paths);
    }
    return groups;
}

TEST(DuplicateFinder, ExclusionRule)
{
    test::TemporaryFolder home;
    const DuplicateFinder rule = finder(home, {});
    const std::string h = home.path();
    struct Case {
        std::string path;
        bool excluded;
    };
    // Near misses sit beside the matches to show that whole path components are compared, with
    // case: "/System" is excluded but "/Systemx/a" is not, and "node_modules" is but
    // "Node_Modules" is not. Folders under "/run/media" are an exception to the excluded "/run".
    const Case cases[] = {
        {"/System", true},
        {"/Systemx/a", false},
        {"/private/var/x", true},
        {"/usr/share/doc", true},
        {"/proc/1/root", true},
        {"/sys/class", true},
        {"/dev/sda", true},
        {"/snap/core", true},
        {"/run/user/1000/doc", true},
        {"/run", true},
        {"/run/media/ann/USB/Photos", false},
        {"/run/mediax", true},
        {h + "/Library", true},
        {h + "/Library/Caches/a", true},
        {h + "/LibraryX", false},
        {h + "/.Trash", true},
        {h + "/.local/share/Trash/files/a.jpg", true},
        {h + "/.local/share/Trashcan", false},
        {"/private" + h + "/Library/x", true},
        {"/mnt/usb/.Trash-1000/files/a", true},
        {"/mnt/usb/.Trash-1000", true},
        {"/mnt/usb/.Trash-1001/files/a", false},
        {"/Volumes/x/.Trashes/501", true},
        {"/Volumes/x/.Trashes", true},
        {h + "/code/node_modules/left-pad/index.js", true},
        {h + "/code/Node_Modules/a", false},
        {h + "/code/.git", true},
        {h + "/a/DerivedData/b", true},
        {h + "/a/.tox", true},
        {h + "/Documents/report.pdf", false},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(rule.isExcluded(c.path), c.excluded) << c.path;
        // A walk asks about the entries of folders let through by their own names only.
        if (!rule.isExcluded(c.path.substr(0, c.path.rfind('/')))) {
            EXPECT_EQ(rule.isExcludedEntry(c.path), c.excluded) << c.path;
        }
    }

    // A Trash moved by XDG_DATA_HOME is the one passed over, and so are the application's
    // own folders where the layout has them.
    const DuplicateFinder moved({}, 1, 100, h, 1000, h + "/data/Trash", {h + "/data/Quarnvel", h + "/cache/Quarnvel"});
    // The default place loses its exclusion once the Trash is moved:
    // ".local/share/Trash/files/a.jpg" is excluded in the first table but not in this one.
    const Case xdg[] = {
        {h + "/data/Trash", true},
        {h + "/data/Trash/files/a.jpg", true},
        {h + "/data/Trashcan/a.jpg", false},
        {h + "/.local/share/Trash/files/a.jpg", false},
        {h + "/data/Quarnvel", true},
        {h + "/cache/Quarnvel/tmp/QuarnvelAdminStage/quarnvel", true},
        {h + "/cache/QuarnvelX/a.jpg", false},
        {h + "/cache/a.jpg", false},
    };
    for (const Case &c : xdg)
        EXPECT_EQ(moved.isExcluded(c.path), c.excluded) << c.path;
}

TEST(DuplicateFinder, UnreadableFoldersAreSkippedInTheOrderOneWalkMeetsThem)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a folder of mode 000";
    test::TemporaryFolder home;
    // The names separate walk order from plain string order. '-' sorts before '/', so sorting
    // whole paths would put "a/x-y/locked" ahead of "a/x/locked", whereas a walk finishes folder
    // "x" before it enters "x-y".
    const char *const locked[] = {"c", "b/locked", "a/x/locked", "a/x/y/locked", "a/x-y/locked"};
    for (const char *folder : locked)
        home.writeFile(std::string(folder) + "/inside.bin", "same contents");
    home.writeFile("a/x/kept.bin", "same contents");
    home.writeFile("b/kept.bin", "same contents");
    // The folders are locked only after inside.bin has been written, because nothing can be
    // created in a folder of mode 000.
    for (const char *folder : locked)
        ASSERT_EQ(::chmod((home / folder).c_str(), 0), 0);
    // Several workers meet them in any order; the list reads as one walk would meet them.
    for (const unsigned threads : {1u, 4u}) {
        DuplicateFinder scan = finder(home, {home.path()});
        scan.setThreads(threads);
        const auto result = scanned(scan);
        EXPECT_EQ(result.skipped,
            (std::vector<std::string> {home / "a/x/locked", home / "a/x/y/locked", home / "a/x-y/locked",
                home / "b/locked", home / "c"}))
            << threads;
        // The copies in locked folders have the same contents as the two kept files, so any of
        // them that was read would appear in this group.
        EXPECT_EQ(groupPaths(result, home.path()), (std::vector<std::vector<std::string>> {{"a/x/kept.bin", "b/kept.bin"}}));
    }
    // The modes are restored so that inside.bin can be reached again when the tree is deleted.
    for (const char *folder : locked)
        (void)::chmod((home / folder).c_str(), 0755);
}

TEST(DuplicateFinder, ExcludedAndMissingRootsAreSkippedAndNotWalked)
{
    test::TemporaryFolder home;
    home.writeFile("code/node_modules/a/x.bin", "same contents");
    home.writeFile("code/node_modules/b/x.bin", "same contents");
    home.writeFile("code/DerivedData/x.bin", "same contents");
    home.writeFile("code/src/x.bin", "other contents");
    // The first root lies inside an excluded folder and the second does not exist. The third,
    // "code/./src/..", resolves to "code", so the walk starts there and meets the tool folders
    // from above.
    const auto result = scanned(finder(home, {home / "code/node_modules/a", home / "missing", home / "code/./src/.."}));
    EXPECT_EQ(result.skipped, (std::vector<std::string> {home / "code/node_modules/a", home / "missing"}));
    // The three files in tool folders have equal contents, so if pruning let two of them through,
    // a group would appear here.
    EXPECT_TRUE(result.groups.empty());
    EXPECT_EQ(result.filesChecked, 1); // only code/src/x.bin: the tool folders are pruned
    EXPECT_TRUE(result.complete);

    // With no roots, the scan still succeeds and gives an empty result.
    const auto empty = scanned(finder(home, {}));
    EXPECT_EQ(empty.filesChecked, 0);
    EXPECT_TRUE(empty.skipped.empty());
    EXPECT_TRUE(empty.groups.empty());
}

TEST(DuplicateFinder, HardLinksAndOverlappingRootsTakePartOnce)
{
    test::TemporaryFolder home;
    home.writeFile("A/one.bin", "twice");
    home.writeFile("A/sub/two.bin", "twice");
    // link.bin and one.bin are one file on disk, so deleting either frees nothing and they must
    // not count as two copies. The group keeps only the name met first, A/one.bin.
    fs::create_hard_link(home / "A/one.bin", home / "A/sub/link.bin");
    home.makeSymlink(home / "A/one.bin", "A/sub/symlink.bin");
    // This link points back at its own ancestor, so a walk that followed it would keep coming
    // round to A.
    home.makeSymlink(home / "A", "A/sub/loop");

    const auto result = scanned(finder(home, {home / "A", home / "A/sub"}));
    // Every visit is counted: three files below A, two of them again below A/sub.
    EXPECT_EQ(result.filesChecked, 5);
    EXPECT_EQ(
        groupPaths(result, home.path()), (std::vector<std::vector<std::string>> {{"A/one.bin", "A/sub/two.bin"}}));
}

// The walk's workers list in parts, merged part by part: a hard-linked file stays under the
// name the walk meets first even when a part merged earlier holds its other name.
TEST(DuplicateFinder, AHardLinkStaysUnderTheNameTheWalkMeetsFirstWhicheverPartListedIt)
{
    test::TemporaryFolder home;
    home.writeFile("R/a/one.bin", "twice");
    home.writeFile("R/b/two.bin", "twice");
    fs::create_hard_link(home / "R/a/one.bin", home / "R/b/link.bin");
    // Dereferences the result at once, which relies on the file existing, as all the paths asked
    // about here were created above.
    const auto stat = [&](const std::string &relative) { return *sys::statAt(AT_FDCWD, home / relative); };
    const std::string root = home / "R";

    // The root's worker went on into b; another listed a.
    std::vector<ListingPart> parts(2);
    parts[1].index = 1;
    // The folders below point to this object as their parent, so it has to stay alive while they
    // are in use.
    const WalkFolder rootFolder {nullptr, root, stat("R"), 0, {}};
    const auto rootPlace = parts[0].addFolder(std::nullopt, rootFolder, root.size());
    const WalkFolder b {&rootFolder, "b", stat("R/b"), 1, {}};
    // The last argument is the length of the folder's full path: the root's length plus 2 for
    // "/b".
    const auto bPlace = parts[0].addFolder(rootPlace, b, root.size() + 2);
    parts[0].addFile(bPlace.folder, "link.bin", stat("R/b/link.bin"));
    parts[0].addFile(bPlace.folder, "two.bin", stat("R/b/two.bin"));
    const WalkFolder a {&rootFolder, "a", stat("R/a"), 1, {}};
    // Folder a goes into the second part although its parent's place came from the first, so the
    // merge has to resolve a parent across parts.
    const auto aPlace = parts[1].addFolder(rootPlace, a, root.size() + 2);
    parts[1].addFile(aPlace.folder, "one.bin", stat("R/a/one.bin"));
    DuplicateListing listing;
    listing.merge(parts);

    const auto compared = compareDuplicates(listing, 3, [](const DuplicateScanProgress &) {}, {}, 1);
    ASSERT_TRUE(compared);
    ASSERT_EQ(compared->groups.size(), 1U);
    std::vector<std::string> paths;
    for (const DuplicateCopy &copy : compared->groups.front().files)
        paths.push_back(copy.path().substr(root.size() + 1));
    // The first part, merged first, holds this file as b/link.bin, yet a/one.bin has to win
    // because a walk enters a before b.
    EXPECT_EQ(paths, (std::vector<std::string> {"a/one.bin", "b/two.bin"}));
}

TEST(DuplicateFinder, MinimumSizeIsInclusive)
{
    test::TemporaryFolder home;
    home.writeFile("a/exact", std::string(100, 'x'));
    home.writeFile("b/exact", std::string(100, 'x'));
    home.writeFile("a/smaller", std::string(99, 'y'));
    home.writeFile("b/smaller", std::string(99, 'y'));
    const auto result = scanned(finder(home, {home.path()}, 100));
    // Files below the minimum still count as checked, so the 99-byte pair is counted here but
    // forms no group.
    EXPECT_EQ(result.filesChecked, 4);
    EXPECT_EQ(groupPaths(result, home.path()), (std::vector<std::vector<std::string>> {{"a/exact", "b/exact"}}));
}

TEST(DuplicateFinder, ContentsDecideWhereverTheyDiffer)
{
    test::TemporaryFolder home;
    // Each case writes two files of equal size, so size alone cannot separate them and the
    // contents have to decide.
    struct Case {
        const char *name;
        std::size_t size;
        std::size_t differsAt; // SIZE_MAX: identical
    };
    const std::size_t size = 300 * 1024;
    const Case cases[] = {
        {"first-chunk", size, 100},
        {"middle", size, size / 2},
        {"last-chunk", size, size - 10},
        {"after-64k-of-100k", 100 * 1024, 70 * 1024},
        {"identical", size, SIZE_MAX},
        {"identical-100k", 100 * 1024, SIZE_MAX},
    };
    unsigned seed = 1;
    for (const Case &c : cases) {
        // A fresh seed for each case keeps files of the same size in different cases from matching
        // each other.
        std::string bytes = noise(c.size, seed++);
        home.writeFile(std::string(c.name) + "/1", bytes);
        // Flipping the lowest bit always changes the byte and leaves the size as it was.
        if (c.differsAt != SIZE_MAX)
            bytes[c.differsAt] = static_cast<char>(bytes[c.differsAt] ^ 1);
        home.writeFile(std::string(c.name) + "/2", bytes);
    }
    for (unsigned threads : {1u, 4u}) {
        DuplicateFinder scan = finder(home, {home.path()});
        scan.setThreads(threads);
        const auto result = scanned(scan);
        // The 300 KiB pair comes first because its spare copy wastes 307,200 bytes against 102,400
        // for the 100 KiB pair.
        EXPECT_EQ(groupPaths(result, home.path()),
            (std::vector<std::vector<std::string>> {
                {"identical/1", "identical/2"}, {"identical-100k/1", "identical-100k/2"}}))
            << threads << " threads";
        // A group's id is the SHA-256 of the contents in hex, checked here against a digest
        // computed separately.
        Sha256 digest;
        digest.update(home.readFile("identical/1"));
        ASSERT_FALSE(result.groups.empty());
        EXPECT_EQ(result.groups.front().id, digest.finishHex());
        EXPECT_EQ(result.groups.front().size, static_cast<std::int64_t>(size));
    }
}

TEST(DuplicateFinder, GroupsByWasteThenDigestAndFilesByPath)
{
    test::TemporaryFolder home;
    // Two groups of equal waste (3 x 10 and 2 x 20 bytes), one larger, one of empty files.
    for (const char *name : {"c", "a", "b"})
        home.writeFile(std::string("ten/") + name, "0123456789");
    for (const char *name : {"y", "x"})
        home.writeFile(std::string("twenty/") + name, "01234567890123456789");
    for (const char *name : {"q", "p"})
        home.writeFile(std::string("big/") + name, std::string(50, 'b'));
    for (const char *name : {"e1", "e2", "e3"})
        home.writeFile(std::string("empty/") + name, "");

    // A minimum of 0 lets the empty files in, so they form the fourth group.
    const auto result = scanned(finder(home, {home.path()}, 0));
    ASSERT_EQ(result.groups.size(), 4u);
    EXPECT_EQ(result.groups[0].files.front().path(), home / "big/p");
    // The two middle groups both waste 20 bytes, so their order depends on their digests. The test
    // therefore checks that the ids are sorted and searches for the "ten" group without assuming
    // its position.
    std::vector<std::string> equalWaste {result.groups[1].id, result.groups[2].id};
    EXPECT_TRUE(std::is_sorted(equalWaste.begin(), equalWaste.end()));
    EXPECT_EQ(result.groups[3].size, 0);
    const auto paths = groupPaths(result, home.path());
    EXPECT_NE(std::find(paths.begin(), paths.end(), std::vector<std::string> {"ten/a", "ten/b", "ten/c"}), paths.end());
    // Waste is the size times the copies beyond the first: 50 x 1 for big, 20 x 1 for twenty, 10 x
    // 2 for ten and 0 x 2 for the empty files, 90 bytes in all.
    EXPECT_EQ(result.reclaimableBytes(), 50 + 20 + 20);
}

TEST(DuplicateFinder, FileCapEndsTheListing)
{
    test::TemporaryFolder home;
    for (const char *name : {"a", "b", "c", "d"})
        home.writeFile(std::string("one/") + name, "same");
    // A cap of 2 ends the listing after one/a and one/b. The missing root comes after the one that
    // hit the cap and must still be reported as skipped.
    const auto capped = scanned(finder(home, {home / "one", home / "missing"}, 1, 2));
    EXPECT_FALSE(capped.complete);
    EXPECT_EQ(capped.filesChecked, 2);
    EXPECT_EQ(groupPaths(capped, home.path()), (std::vector<std::vector<std::string>> {{"one/a", "one/b"}}));
    EXPECT_EQ(capped.skipped, std::vector<std::string> {home / "missing"});

    // A cap of 0 lists nothing, and the scan must report itself as incomplete, not as a finished
    // search that found nothing.
    const auto none = scanned(finder(home, {home / "one"}, 1, 0));
    EXPECT_FALSE(none.complete);
    EXPECT_EQ(none.filesChecked, 0);
}

// Copies of one size proven alike byte for byte against the first, which alone is hashed: a
// difference anywhere sets a file apart, one that shrank or is unreadable fails, and the digest
// is the first's SHA-256 whatever the others hold.
TEST(DuplicateFinder, CopiesAreComparedByteForByteWithTheFirst)
{
    test::TemporaryFolder tree;
    const std::size_t size = 3 * DuplicateFinder::readSize + 5; // more than one read, and a part
    const std::string contents = noise(size, 3);
    const auto changedAt = [&](std::size_t at) {
        std::string changed = contents;
        changed[at] ^= 1;
        return changed;
    };
    using Likeness = DuplicateFinder::Likeness;
    struct Case {
        const char *name;
        std::string contents;
        Likeness likeness;
    };
    // The order of the cases is used below. "same again" follows the differing and failing ones to
    // show that they do not spoil a later copy, and "shorter" has to stay fifth for the rotation
    // at the end.
    const Case cases[] = {
        {"same", contents, Likeness::same},
        {"first byte", changedAt(0), Likeness::differs},
        {"across a read", changedAt(DuplicateFinder::readSize), Likeness::differs},
        {"last byte", changedAt(size - 1), Likeness::differs},
        {"shorter", contents.substr(0, size - 1), Likeness::failed},
        {"same again", contents, Likeness::same},
    };
    tree.writeFile("first", contents);
    // Owns the descriptors whose bare numbers are put in files, so it has to outlive both
    // comparisons.
    std::vector<UniqueFd> opened;
    opened.push_back(*sys::openat(AT_FDCWD, tree / "first", O_RDONLY));
    for (const Case &c : cases) {
        tree.writeFile(c.name, c.contents);
        opened.push_back(*sys::openat(AT_FDCWD, tree / c.name, O_RDONLY));
    }
    std::vector<int> files;
    for (const UniqueFd &fd : opened)
        files.push_back(fd.get());
    // Starts out as differs throughout, so finding same for the first file shows that the call
    // itself set it.
    std::vector<Likeness> likeness(files.size(), Likeness::differs);
    const auto digest = DuplicateFinder::compareWithFirst(files, static_cast<std::int64_t>(size), likeness, {});
    Sha256 expected;
    expected.update(contents);
    ASSERT_TRUE(digest);
    EXPECT_EQ(Sha256::hex(*digest), expected.finishHex());
    EXPECT_EQ(likeness[0], Likeness::same);
    // The first file takes index 0, so case i is found at i + 1.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(likeness[i + 1], cases[i].likeness) << cases[i].name;

    // A first that cannot be read as the size listed proves nothing.
    std::rotate(files.begin(), files.begin() + 5, files.begin() + 6); // "shorter" first
    // "shorter" was files[5] and now leads, one byte short of the size passed in, so no digest may
    // come back even though the files behind it are complete.
    EXPECT_FALSE(DuplicateFinder::compareWithFirst(files, static_cast<std::int64_t>(size), likeness, {}));
}

TEST(DuplicateFinder, FilesSwappedAfterListingAreDroppedWithoutHanging)
{
    test::TemporaryFolder home;
    const std::string contents = noise(200 * 1024, 7);
    struct Case {
        const char *name;
        std::function<void(const std::string &)> swap;
    };
    // Each swap defeats a different shortcut: a plain read-only open of a FIFO waits for a writer,
    // /dev/zero has no end, a grown file keeps its inode, and a replaced one keeps its size and
    // contents.
    const Case cases[] = {
        {"fifo",
            [](const std::string &path) {
                fs::remove(path);
                ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            }},
        {"device-link",
            [](const std::string &path) {
                fs::remove(path);
                fs::create_symlink("/dev/zero", path);
            }},
        {"grown", [](const std::string &path) { std::ofstream(path, std::ios::app) << "more"; }},
        {"replaced",
            [&](const std::string &path) {
                // Written beside it first, so the new file cannot reuse the old inode.
                std::ofstream(path + ".new") << contents;
                fs::rename(path + ".new", path);
            }},
    };
    for (const Case &c : cases) {
        const std::string path = home / (std::string(c.name) + "/file");
        home.writeFile(std::string(c.name) + "/file", contents);
        // Recorded before the swap, so openListed has the old identity and size to hold the file
        // against.
        const DuplicateFile file = listed(path);
        const auto hashed = [&](int fd) {
            return DuplicateFinder::edgeHash(fd, file.size, DuplicateFinder::edgeChunk)
                && DuplicateFinder::fullHash(fd, file.size, {});
        };
        const auto opened = DuplicateFinder::openListed(AT_FDCWD, file);
        // The untouched file has to open and hash first, so that the refusal after the swap can
        // only come from the swap.
        ASSERT_TRUE(opened && hashed(opened->get())) << c.name;
        c.swap(path);
        EXPECT_FALSE(DuplicateFinder::openListed(AT_FDCWD, file)) << c.name;
        // A descriptor kept from before reads the file listed, and only while it has its size.
        EXPECT_EQ(DuplicateFinder::fullHash(opened->get(), file.size, {}).has_value(), std::string(c.name) != "grown")
            << c.name;
    }

    // Through a scan: the copy replaced by a FIFO just before its full hash forms no group.
    test::TemporaryFolder tree;
    tree.writeFile("a", contents);
    tree.writeFile("b", contents);
    DuplicateFinder scan = finder(tree, {tree.path()});
    scan.setThreads(1);
    bool swapped = false;
    const auto result = scan.scan(
        [&](const DuplicateScanProgress &progress) {
            // The comparing report names a file before its full hash, so replacing it here lands
            // between the listing and the read. The flag limits this to the first such report.
            if (progress.phase == DuplicateScanProgress::Phase::comparing && !swapped) {
                swapped = true;
                fs::remove(progress.path);
                ASSERT_EQ(::mkfifo(progress.path.c_str(), 0600), 0);
            }
        },
        {});
    ASSERT_TRUE(result);
    EXPECT_TRUE(swapped);
    EXPECT_TRUE(result->groups.empty());
    EXPECT_TRUE(result->unread.empty()) << "a file that changed is no file that could not be read";
    EXPECT_TRUE(result->skipped.empty());
}

// Files the comparison cannot open, as when descriptors run out, are named among the unread
// files, so no pair of copies goes without a word: each is a group or a copy of it is unread.
TEST(DuplicateFinder, FilesThatCannotBeOpenedToCompareAreUnread)
{
    test::TemporaryFolder tree;
    constexpr int pairs = 200;
    for (int pair = 0; pair < pairs; ++pair) {
        // Each pair gets its own seed, but all 400 files have one size, so the scan has to open
        // every one of them to tell them apart.
        const std::string contents = noise(DuplicateFinder::edgeChunk + 100, static_cast<unsigned>(pair));
        for (const char *copy : {"a", "b"})
            tree.writeFile("copies/" + std::to_string(pair) + copy, contents);
    }
    DuplicateFinder scan = finder(tree, {tree.path()});
    scan.setThreads(1);
    std::optional<DuplicateScanResult> result;
    {
        // The inner scope ends the lowered limit before the checks run.
        const test::LoweredOpenFileLimit limit(24); // fewer than the comparison holds at once
        result = scan.scan([](const DuplicateScanProgress &) {}, {});
    }
    ASSERT_TRUE(result);
    EXPECT_FALSE(result->unread.empty()) << "the limit was never met";
    EXPECT_TRUE(result->skipped.empty()) << "every folder was listed";
    // Gathers every path the result mentions, whether as unread or as a member of a group.
    std::set<std::string> told(result->unread.begin(), result->unread.end());
    for (const DuplicateGroup &group : result->groups)
        for (const DuplicateCopy &copy : group.files)
            told.insert(copy.path());
    std::vector<int> untold;
    for (int pair = 0; pair < pairs; ++pair) {
        const std::string path = tree / ("copies/" + std::to_string(pair));
        // A pair counts as untold only when neither copy was mentioned. If 17a could not be
        // opened, 17b has nothing left to match, and naming 17a is enough.
        if (!told.contains(path + "a") && !told.contains(path + "b"))
            untold.push_back(pair);
    }
    // The streamed values are evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(untold.empty()) << untold.size() << " pairs went without a word, the first " << untold.front();
}

// A copy whose edge pass kept no descriptor is opened again to compare; when that open fails
// (here another holder's lease refuses it, as it would root too) the copy is named among the
// unread files.
TEST(DuplicateFinder, ACopyThatCannotBeOpenedAgainToCompareIsUnread)
{
    test::TemporaryFolder tree;
    constexpr int copies = 70; // more than keep their descriptors from the edge pass
    const std::string contents = noise(DuplicateFinder::edgeChunk + 100, 7);
    for (int copy = 0; copy < copies; ++copy)
        tree.writeFile("copy " + std::to_string(copy), contents);
    DuplicateFinder scan = finder(tree, {tree.path()});
    scan.setThreads(1);
    // The default action of SIGIO ends the process, so it is ignored for as long as leases may be
    // held.
    const auto previous = std::signal(SIGIO, SIG_IGN); // the lease's holder hears of each open
    std::vector<UniqueFd> leases;
    std::set<std::string> leased;
    const auto result = scan.scan(
        [&](const DuplicateScanProgress &progress) {
            // Leases are taken at the first comparing report, after the edge pass has decided
            // which descriptors to keep. Once some are held, later reports change nothing.
            if (progress.phase != DuplicateScanProgress::Phase::comparing || !leased.empty())
                return;
            // A write lease is granted only on a file nobody else holds open: one not kept.
            for (int copy = 0; copy < copies; ++copy) {
                const std::string path = tree / ("copy " + std::to_string(copy));
                UniqueFd fd(::open(path.c_str(), O_RDWR | O_CLOEXEC));
                // A copy the scan still holds open refuses the lease, and its descriptor closes at
                // the end of this turn. A granted lease lasts only while its descriptor is open,
                // hence the move into leases.
                if (fd && ::fcntl(fd.get(), F_SETLEASE, F_WRLCK) == 0) {
                    leases.push_back(std::move(fd));
                    leased.insert(path);
                }
            }
        },
        {});
    // The leases go before the old signal handler returns, so no lease notice can reach that
    // handler.
    leases.clear();
    std::signal(SIGIO, previous);
    ASSERT_TRUE(result);
    ASSERT_FALSE(leased.empty()) << "every copy kept its descriptor";
    // Exact equality works both ways: each leased copy is named, and no copy that could be read is
    // reported as unread.
    EXPECT_EQ(std::set<std::string>(result->unread.begin(), result->unread.end()), leased);
    EXPECT_TRUE(result->skipped.empty());
    ASSERT_EQ(result->groups.size(), 1u);
    // The remaining copies still form one group, and together with the leased ones they account
    // for all 70.
    EXPECT_EQ(result->groups.front().files.size() + leased.size(), static_cast<std::size_t>(copies));
}

TEST(DuplicateFinder, FilesAreReadOnlyThroughTheFoldersListed)
{
    // The folder "a" changes once the walk has passed it, at the first listing report.
    struct Case {
        const char *name;
        std::function<void(const std::string &folder, const std::string &away)> swap;
    };
    const Case cases[] = {
        {"moved away", [](const std::string &folder, const std::string &away) { fs::rename(folder, away); }},
        {"a link to where it went",
            [](const std::string &folder, const std::string &away) {
                fs::rename(folder, away);
                fs::create_directory_symlink(away, folder);
            }},
    };
    for (const Case &c : cases) {
        for (const unsigned threads : {1u, 4u}) {
            test::TemporaryFolder tree;
            test::TemporaryFolder elsewhere;
            tree.writeFile("a/x", "first pair");
            tree.writeFile("a/y", "first pair");
            tree.writeFile("keep/p", "second pair");
            tree.writeFile("keep/q", "second pair");
            // These files bring on the listing report, which comes at 2,000 files seen. In walk
            // order a and keep come before many, so their four files are already listed by then.
            for (int i = 0; i < 2000; ++i)
                tree.writeFile("many/" + std::to_string(i), "unique " + std::to_string(i));
            DuplicateFinder scan = finder(tree, {tree.path()});
            scan.setThreads(threads);
            bool swapped = false;
            const auto result = scan.scan(
                [&](const DuplicateScanProgress &progress) {
                    if (progress.phase == DuplicateScanProgress::Phase::listing && !swapped) {
                        swapped = true;
                        // The folder moves out of the scanned tree by a rename, which needs both
                        // temporary folders to be on one filesystem.
                        c.swap(tree / "a", elsewhere / "a");
                    }
                },
                {});
            ASSERT_TRUE(result) << c.name;
            EXPECT_TRUE(swapped) << c.name;
            EXPECT_EQ(groupPaths(*result, tree.path()), (std::vector<std::vector<std::string>> {{"keep/p", "keep/q"}}))
                << c.name << ", " << threads << " threads";
        }
    }
}

TEST(DuplicateFinder, HashingLeavesAccessTimesAsTheyWere)
{
    // Old Files lists files unused for a while; a Duplicates scan must not make them recent.
    test::TemporaryFolder tree;
    const std::string contents = noise(200 * 1024, 11);
    // The first entry sets the access time and the second the modification time. An access time
    // three days old matters on Linux mounts with relatime, which update it on a read once it is
    // more than a day old.
    const timespec longAgo[2] = {{::time(nullptr) - 3 * 86400, 0}, {::time(nullptr) - 4 * 86400, 0}};
    const auto accessed = [&](const std::string &name) { return sys::statAt(AT_FDCWD, tree / name)->accessedSeconds; };
    for (const char *name : {"a", "b", "probe"}) {
        tree.writeFile(name, contents);
        ASSERT_EQ(::utimensat(AT_FDCWD, (tree / name).c_str(), longAgo, 0), 0);
    }
    // A plain read shows whether this mount keeps access times at all.
    (void)tree.readFile("probe");
    if (accessed("probe") == longAgo[0].tv_sec)
        GTEST_SKIP() << "the temporary folder's mount does not update access times";
    // The probe has the same contents as a and b and would otherwise join their group.
    fs::remove(tree / "probe");

    DuplicateFinder scan = finder(tree, {tree.path()});
    const DuplicateScanResult result = scanned(scan);
    ASSERT_EQ(groupPaths(result, tree.path()), (std::vector<std::vector<std::string>> {{"a", "b"}}));
    for (const char *name : {"a", "b"})
        EXPECT_EQ(accessed(name), longAgo[0].tv_sec) << name;
}

TEST(DuplicateFinder, StoppedScanHasNoResult)
{
    test::TemporaryFolder home;
    home.writeFile("a", "same");
    home.writeFile("b", "same");
    // Stop is requested before the scan begins, and the pair would have formed a group, so the
    // test shows that a stopped scan returns no result at all, not a partial one.
    std::stop_source stop;
    stop.request_stop();
    EXPECT_FALSE(finder(home, {home.path()}).scan([](const DuplicateScanProgress &) {}, stop.get_token()));
}

TEST(DuplicateFinder, ProgressReportsListingAndComparing)
{
    test::TemporaryFolder home;
    // The 2,001 files pass the 2,000 mark once, which gives a single listing report. "x100" to
    // "x999" are four bytes long like "pair", yet the comparing reports name only the real pair,
    // so files of equal size are ruled out without one.
    for (int i = 0; i < 2001; ++i)
        home.writeFile("many/" + std::to_string(i), "x" + std::to_string(i));
    home.writeFile("pair/a", "pair");
    home.writeFile("pair/b", "pair");
    std::vector<DuplicateScanProgress> reports;
    DuplicateFinder scan = finder(home, {home.path()});
    scan.setThreads(1);
    ASSERT_TRUE(scan.scan([&](const DuplicateScanProgress &p) { reports.push_back(p); }, {}));
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[0].phase, DuplicateScanProgress::Phase::listing);
    EXPECT_EQ(reports[0].filesSeen, 2000);
    // There is no fraction during the listing, because the total is not known until the walk ends.
    EXPECT_FALSE(reports[0].fraction);
    EXPECT_EQ(reports[1].phase, DuplicateScanProgress::Phase::comparing);
    EXPECT_EQ(reports[1].filesSeen, 2003);
    // Either copy may be hashed first.
    EXPECT_EQ((std::set<std::string> {reports[1].path, reports[2].path}),
        (std::set<std::string> {home / "pair/a", home / "pair/b"}));
    ASSERT_TRUE(reports[2].fraction);
    EXPECT_GT(*reports[2].fraction, 0.0);
}

TEST(DuplicateFinder, CopiesDownADeepTreeAreFoundBeyondTheLongestPathWithFewDescriptors)
{
    test::TemporaryFolder home;
    home.writeFile("top", "same contents");
    constexpr std::size_t levels = 3'000;
    // A folder beside every level, and a copy in every 600th: the deepest paths pass 4,096 bytes.
    const test::DeepTree deep(home.path(), levels, [](int fd, std::size_t level) {
        // The files between the copies are empty and fall below the minimum of 1, so only the
        // copies and "top" can form a group.
        test::DeepTree::folderWithFile(fd, "s", level % 600 == 0 ? "copy" : "other", level % 600 == 0 ? "same contents" : "");
    });
    // The limit is set once the tree stands and is far below its 3,000 levels, so a walk that kept
    // one descriptor open per level would run out.
    const test::LoweredOpenFileLimit limit(160);
    const DuplicateScanResult result = scanned(finder(home, {home.path()}));
    // Printing only the first 200 characters keeps a failure message readable when the path is
    // thousands of bytes long.
    EXPECT_TRUE(result.skipped.empty()) << result.skipped.front().substr(0, 200);
    EXPECT_TRUE(result.unread.empty()) << result.unread.front().substr(0, 200);
    EXPECT_TRUE(result.complete);
    ASSERT_EQ(result.groups.size(), 1u);
    std::vector<std::size_t> depths;
    for (const DuplicateCopy &file : result.groups.front().files)
        depths.push_back(file.path().size() - home.path().size());
    std::ranges::sort(depths);
    // "/top" is 4 bytes. Each level adds 2 bytes and "/s/copy" adds 7, so the copy at level 600 is
    // at 1,200 + 7 = 1,207 and the one at level 3,000 is at 6,007. The last two exceed 4,096
    // bytes, so one path string could not open them.
    EXPECT_EQ(depths, (std::vector<std::size_t> {4, 1207, 2407, 3607, 4807, 6007}));
}

} // namespace
} // namespace quarnvel
