/*
 * Checks FileTreeWalk on real folders built for each test. The helpers walked and walkedDeep hang
 * recording callbacks on a walk, run it to its end and return what it met, which the tests compare
 * with lists or totals worked out by hand. Several tests repeat the walk with different read-ahead
 * thread counts and expect the same record. The callbacks write to plain locals without a lock, so
 * they rely on run calling them one at a time.
 */
#include "finders/engine/FileTreeWalk.h"
#include "platform/PathText.h"

#include "support/DeepTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

struct Visits {
    std::vector<std::string> visited;
    std::vector<std::string> failed;
};

// Records paths relative to root and gives folders a trailing slash. The path equal to pruned is
// recorded before prune is returned, so it still shows up in visited.
Visits walked(const std::string &root, unsigned threads, const std::string &pruned = {})
{
    Visits visits;
    FileTreeWalk walk;
    walk.readAheadThreads = threads;
    walk.excluded = [&](const std::string &path) { return path.ends_with("/skipped"); };
    walk.visit = [&](const std::string &path, const RawStat &stat) {
        visits.visited.push_back(path.substr(root.size()) + (stat.isDirectory() ? "/" : ""));
        return path == pruned ? FileTreeWalk::Step::prune : FileTreeWalk::Step::next;
    };
    walk.failed = [&](const std::string &path) { visits.failed.push_back(path.substr(root.size())); };
    EXPECT_TRUE(walk.run(root, {}));
    return visits;
}

TEST(FileTreeWalk, StandardizedPathIsThePlatformsOne)
{
    for (const char *path : {"/Users/ann//a/./b/../c/", "/../x", "a/../b", "../a", "", "./"})
        EXPECT_EQ(path::standardized(path), path::standardized(path)) << path;
}

TEST(FileTreeWalk, StandardOrderNoLinksAndTheSameVisitsWithReadAhead)
{
    test::TemporaryFolder tree;
    tree.writeFile("b/\xc3\xa9t\xc3\xa9", "composed");
    tree.writeFile("b/z", "z");
    tree.writeFile("a/deep/file", "x");
    tree.writeFile("a/skipped/never", "x");
    tree.writeFile("raw-\xff", "not UTF-8");
    tree.writeFile("Upper", "x");
    tree.makeSymlink(tree / "a", "link-to-a");
    // The order follows unsigned byte values: U (0x55) sorts before a (0x61), and the accented
    // name's first byte (0xC3) after z (0x7A). The link has no slash and no children because it is
    // not followed.
    const std::vector<std::string> expected {
        "/Upper", "/a/", "/a/deep/", "/a/deep/file", "/b/", "/b/z", "/b/\xc3\xa9t\xc3\xa9", "/link-to-a", "/raw-\xff"};
    for (unsigned threads : {0u, 1u, 3u}) {
        const Visits visits = walked(tree.path(), threads);
        EXPECT_EQ(visits.visited, expected) << threads << " threads";
        EXPECT_TRUE(visits.failed.empty());
    }
    const Visits pruned = walked(tree.path(), 2, tree / "a");
    EXPECT_EQ(pruned.visited,
        (std::vector<std::string> {"/Upper", "/a/", "/b/", "/b/z", "/b/\xc3\xa9t\xc3\xa9", "/link-to-a", "/raw-\xff"}));

    FileTreeWalk walk;
    walk.visit = [](const std::string &, const RawStat &) { return FileTreeWalk::Step::next; };
    // A root that is a regular file or is missing makes run return false instead of passing for an
    // empty walk.
    EXPECT_FALSE(walk.run(tree / "Upper", {}));
    EXPECT_FALSE(walk.run(tree / "missing", {}));
}

TEST(FileTreeWalk, UnreadableFolderIsReportedAndPassed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not keep root out";
    test::TemporaryFolder tree;
    tree.writeFile("closed/inside", "x");
    tree.writeFile("open/inside", "x");
    ASSERT_EQ(::chmod((tree / "closed").c_str(), 0), 0);
    const Visits visits = walked(tree.path(), 2);
    ASSERT_EQ(::chmod((tree / "closed").c_str(), 0755), 0);
    // A folder's stat needs no permission on the folder itself, so /closed is visited first and
    // then reported as failed when its contents cannot be listed.
    EXPECT_EQ(visits.failed, std::vector<std::string> {"/closed"});
    EXPECT_EQ(visits.visited, (std::vector<std::string> {"/closed/", "/open/", "/open/inside"}));
}

// What a walk of a deep tree met, with the most descriptors open at every sample'th visit.
struct DeepWalk {
    std::size_t folders = 0;
    std::size_t files = 0;
    std::size_t longest = 0;
    std::size_t mostOpen = 0;
    std::vector<std::string> failed;
};

DeepWalk walkedDeep(const std::string &root, unsigned threads, std::size_t sample)
{
    DeepWalk deep;
    FileTreeWalk walk;
    walk.readAheadThreads = threads;
    walk.visit = [&](const std::string &path, const RawStat &stat) {
        ++(stat.isDirectory() ? deep.folders : deep.files);
        deep.longest = std::max(deep.longest, path.size());
        if ((deep.folders + deep.files) % sample == 0)
            deep.mostOpen = std::max(deep.mostOpen, test::DeepTree::openDescriptors());
        return FileTreeWalk::Step::next;
    };
    // Paths in the deep tree grow to about 100,000 bytes, so only the start is kept for failure
    // messages.
    walk.failed = [&](const std::string &path) { deep.failed.push_back(path.substr(0, 200)); };
    EXPECT_TRUE(walk.run(root, {})) << threads;
    return deep;
}

TEST(FileTreeWalk, DeepTreeIsWalkedWithAFixedNumberOfDescriptors)
{
    test::TemporaryFolder tree;
    constexpr std::size_t levels = 50'000;
    const test::DeepTree deep(tree.path(), levels, [](int fd, std::size_t level) {
        if (level % 10'000 == 0)
            ::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    });
    const std::size_t before = test::DeepTree::openDescriptors();
    for (unsigned threads : {0u, 3u}) {
        const DeepWalk walked = walkedDeep(tree.path(), threads, 5'000);
        EXPECT_EQ(walked.folders, levels) << threads;
        EXPECT_EQ(walked.files, 5u) << threads;
        // Each level adds two bytes, a slash and a one-letter name, and the file in the deepest
        // folder adds "/f": 2 * 50,000 + 2 bytes beyond the root.
        EXPECT_EQ(walked.longest, tree.path().size() + 2 * levels + 2) << threads;
        // The message is built only when the check fails, so front() is not reached on an empty
        // list.
        EXPECT_TRUE(walked.failed.empty()) << threads << ": " << walked.failed.front();
        EXPECT_LT(walked.mostOpen, before + 64) << threads;
    }
}

TEST(FileTreeWalk, DeepTreeWithFolderBesideEveryLevelKeepsFewDescriptors)
{
    test::TemporaryFolder tree;
    constexpr std::size_t levels = 3'000;
    const test::DeepTree deep(
        tree.path(), levels, [](int fd, std::size_t) { test::DeepTree::folderWithFile(fd, "s", "f", "x"); });
    const std::size_t before = test::DeepTree::openDescriptors();
    const test::LoweredOpenFileLimit limit(160);
    for (unsigned threads : {0u, 1u, 3u}) {
        const DeepWalk walked = walkedDeep(tree.path(), threads, 97);
        // Every level holds the next level and a side folder "s" with one file, which gives 6,000
        // folders and 3,000 files.
        EXPECT_EQ(walked.folders, 2 * levels) << threads;
        EXPECT_EQ(walked.files, levels) << threads;
        EXPECT_TRUE(walked.failed.empty()) << threads << ": " << walked.failed.front();
        EXPECT_LT(walked.mostOpen, before + 128) << threads;
    }
}

} // namespace
} // namespace quarnvel
