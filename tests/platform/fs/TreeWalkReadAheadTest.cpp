/*
 * Walks real folder trees and expects the same visits and failures whether the calling thread
 * works alone or up to three threads read ahead for it. Each test builds a tree and starts the
 * walk with a visitor that records what it is handed. The small trees check order, links, the
 * spelling of paths and a locked folder; the chains of thousands of levels check that the counts
 * come out whole while the open descriptors stay under a fixed bound.
 */
#include "foundation/StandardStringOrder.h"
#include "platform/PathText.h"
#include "platform/fs/TreeWalk.h"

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

bool standardLess(std::string_view a, std::string_view b)
{
    return standardCompare(a, b) < 0;
}

// In the standard string order, on the calling thread with threads reading ahead.
TreeWalkOptions inStandardOrder(unsigned threads)
{
    TreeWalkOptions options;
    options.order = standardLess;
    options.readAhead = threads;
    return options;
}

bool ran(WalkEnd end)
{
    return end != WalkEnd::rootFailed;
}

// Every entry whose status could be read, and every folder that could not be entered.
class VisitRecorder : public TreeVisitor {
public:
    // Both strings are kept by reference and must outlive the recorder; walked's parameters do, as
    // they last until its run is over.
    VisitRecorder(const std::string &root, const std::string &pruned)
        : m_root(root)
        , m_pruned(pruned)
    {
    }

    Visits visits;

    bool admits(const WalkFolder &, const std::string &name) override { return name != "skipped"; }
    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.stat)
            return WalkStep::skip;
        const std::string path = entry.path();
        visits.visited.push_back(path.substr(m_root.size()) + (entry.stat->isDirectory() ? "/" : ""));
        return path == m_pruned ? WalkStep::skip : WalkStep::descend;
    }
    WalkStep failed(const WalkFailure &failure) override
    {
        visits.failed.push_back(failure.path().substr(m_root.size()));
        return WalkStep::skip;
    }

private:
    const std::string &m_root;
    const std::string &m_pruned;
};

Visits walked(const std::string &root, unsigned threads, const std::string &pruned = {})
{
    VisitRecorder visitor(root, pruned);
    // An EXPECT rather than an ASSERT, since ASSERT returns without a value and this function has
    // one to return.
    EXPECT_TRUE(ran(TreeWalk::run(root, visitor, inStandardOrder(threads), {})));
    return visitor.visits;
}

struct Counter : TreeVisitor {
    WalkStep visit(const WalkEntry &) override { return WalkStep::descend; }
};

// Every path the walk reports below its root, visited or failed.
struct PathRecorder : TreeVisitor {
    std::vector<std::string> paths;
    WalkStep visit(const WalkEntry &entry) override
    {
        paths.push_back(entry.path());
        return WalkStep::descend;
    }
    WalkStep failed(const WalkFailure &failure) override
    {
        paths.push_back(failure.path());
        return WalkStep::skip;
    }
};

TEST(TreeWalkReadAhead, StandardizedPathIsThePlatformsOne)
{
    test::TemporaryFolder tree;
    tree.writeFile("a/deep/file", "x");
    tree.writeFile("raw-\xff", "not UTF-8");
    // With mode 0 this folder is visited from its parent but cannot be listed by an ordinary user,
    // so its path comes twice: six names on disk, seven paths.
    tree.makeFolder("locked", 0);
    tree.makeSymlink(tree / "a", "link-to-a");
    // A root written with a trailing slash is joined to its names by that one slash.
    for (const std::string &root : {tree.path(), tree.path() + "/"}) {
        for (unsigned threads : {0u, 3u}) {
            PathRecorder recorder;
            ASSERT_TRUE(ran(TreeWalk::run(root, recorder, inStandardOrder(threads), {})));
            // "locked" is opened as root, so a privileged run reports one path fewer.
            EXPECT_GE(recorder.paths.size(), 6u) << root;
            for (const std::string &path : recorder.paths) {
                EXPECT_EQ(path, path::standardized(path)) << root << " with " << threads;
                EXPECT_TRUE(path::isBelow(path, tree.path())) << path;
            }
        }
    }
}

TEST(TreeWalkReadAhead, StandardOrderNoLinksAndTheSameVisitsWithReadAhead)
{
    test::TemporaryFolder tree;
    tree.writeFile("b/\xc3\xa9t\xc3\xa9", "composed");
    tree.writeFile("b/z", "z");
    tree.writeFile("a/deep/file", "x");
    tree.writeFile("a/skipped/never", "x");
    tree.writeFile("raw-\xff", "not UTF-8");
    tree.writeFile("Upper", "x");
    tree.makeSymlink(tree / "a", "link-to-a");
    // a/skipped is missing with its file because admits turns the name away, and link-to-a has no
    // trailing slash because a link is not followed.
    const std::vector<std::string> expected {
        "/Upper", "/a/", "/a/deep/", "/a/deep/file", "/b/", "/b/z", "/b/\xc3\xa9t\xc3\xa9", "/link-to-a", "/raw-\xff"};
    for (unsigned threads : {0u, 1u, 3u}) {
        const Visits visits = walked(tree.path(), threads);
        EXPECT_EQ(visits.visited, expected) << threads << " threads";
        EXPECT_TRUE(visits.failed.empty());
    }
    // The pruned folder stays in the list, since visit records it before answering skip; what lies
    // below it is gone.
    const Visits pruned = walked(tree.path(), 2, tree / "a");
    EXPECT_EQ(pruned.visited,
        (std::vector<std::string> {"/Upper", "/a/", "/b/", "/b/z", "/b/\xc3\xa9t\xc3\xa9", "/link-to-a", "/raw-\xff"}));

    Counter counter;
    // Neither a plain file nor a missing path can be entered as a root given by its path, so both
    // walks end in rootFailed.
    EXPECT_FALSE(ran(TreeWalk::run(tree / "Upper", counter, inStandardOrder(0), {})));
    EXPECT_FALSE(ran(TreeWalk::run(tree / "missing", counter, inStandardOrder(0), {})));
}

TEST(TreeWalkReadAhead, UnreadableFolderIsReportedAndPassed)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not keep root out";
    test::TemporaryFolder tree;
    tree.writeFile("closed/inside", "x");
    tree.writeFile("open/inside", "x");
    ASSERT_EQ(::chmod((tree / "closed").c_str(), 0), 0);
    const Visits visits = walked(tree.path(), 2);
    // Opened again before the expectations, since an ordinary user could not empty a folder
    // without permissions afterwards.
    ASSERT_EQ(::chmod((tree / "closed").c_str(), 0755), 0);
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

// Paths are measured, not spelled: the length of each level's path is kept as it is entered.
class DeepRecorder : public TreeVisitor {
public:
    DeepRecorder(const std::string &root, std::size_t sample)
        : m_root(root)
        , m_sample(sample)
    {
    }

    DeepWalk deep;

    WalkStep entered(const WalkFolder &folder, int) override
    {
        // On the way back up this drops the lengths of deeper levels, so the last element belongs
        // to the folder being entered. A folder d below a root of 10 bytes gets 10 + 1 + 1 = 12.
        m_lengths.resize(folder.depth + 1);
        m_lengths[folder.depth] = folder.parent ? m_lengths[folder.depth - 1] + 1 + folder.name.size() : m_root.size();
        return WalkStep::descend;
    }
    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.stat)
            return WalkStep::skip;
        ++(entry.stat->isDirectory() ? deep.folders : deep.files);
        // Relies on entered having run for the entry's folder, else its depth has no length yet.
        // Spelling paths of up to 100,000 bytes at 50,000 levels would copy gigabytes.
        deep.longest = std::max(deep.longest, m_lengths[entry.folder->depth] + 1 + entry.name.size());
        if ((deep.folders + deep.files) % m_sample == 0)
            deep.mostOpen = std::max(deep.mostOpen, test::DeepTree::openDescriptors());
        return WalkStep::descend;
    }
    WalkStep failed(const WalkFailure &failure) override
    {
        // Cut, since a path in the deep chain can run to 100,000 bytes and would flood the
        // message.
        deep.failed.push_back(failure.path().substr(0, 200));
        return WalkStep::skip;
    }

private:
    const std::string &m_root;
    std::size_t m_sample;
    std::vector<std::size_t> m_lengths; // by depth
};

DeepWalk walkedDeep(const std::string &root, unsigned threads, std::size_t sample)
{
    DeepRecorder visitor(root, sample);
    EXPECT_TRUE(ran(TreeWalk::run(root, visitor, inStandardOrder(threads), {}))) << threads;
    return visitor.deep;
}

TEST(TreeWalkReadAhead, DeepTreeIsWalkedWithAFixedNumberOfDescriptors)
{
    test::TemporaryFolder tree;
    constexpr std::size_t levels = 50'000;
    // The multiples of 10,000 up to 50,000 give five files, the last in the deepest folder.
    const test::DeepTree deep(tree.path(), levels, [](int fd, std::size_t level) {
        if (level % 10'000 == 0)
            ::close(::openat(fd, "f", O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    });
    const std::size_t before = test::DeepTree::openDescriptors();
    for (unsigned threads : {0u, 3u}) {
        const DeepWalk walked = walkedDeep(tree.path(), threads, 5'000);
        EXPECT_EQ(walked.folders, levels) << threads;
        EXPECT_EQ(walked.files, 5u) << threads;
        // Each level adds "/d" and the deepest file adds "/f": two bytes 50,000 times, and two
        // more.
        EXPECT_EQ(walked.longest, tree.path().size() + 2 * levels + 2) << threads;
        // front is evaluated just when the expectation fails, and then the list has an element.
        EXPECT_TRUE(walked.failed.empty()) << threads << ": " << walked.failed.front();
        EXPECT_LT(walked.mostOpen, before + 64) << threads;
    }
}

TEST(TreeWalkReadAhead, DeepTreeWithFolderBesideEveryLevelKeepsFewDescriptors)
{
    test::TemporaryFolder tree;
    constexpr std::size_t levels = 3'000;
    const test::DeepTree deep(
        tree.path(), levels, [](int fd, std::size_t) { test::DeepTree::folderWithFile(fd, "s", "f", "x"); });
    const std::size_t before = test::DeepTree::openDescriptors();
    // A walk that held one descriptor per level would run out long before level 3,000.
    const test::LoweredOpenFileLimit limit(160);
    for (unsigned threads : {0u, 1u, 3u}) {
        // Each level brings three visits, and 97 is no multiple of three, so the samples move
        // between the chain, the folders beside it and their files.
        const DeepWalk walked = walkedDeep(tree.path(), threads, 97);
        EXPECT_EQ(walked.folders, 2 * levels) << threads;
        EXPECT_EQ(walked.files, levels) << threads;
        EXPECT_TRUE(walked.failed.empty()) << threads << ": " << walked.failed.front();
        EXPECT_LT(walked.mostOpen, before + 128) << threads;
    }
}

} // namespace
} // namespace quarnvel
