/*
 * Walks temporary trees and checks which entries are recorded, in what order, and when a walk is
 * refused. One helper opens the parent folder, builds the request and gathers the records, issues
 * and progress reports, so a test only prepares a tree and reads the outcome. The budget tests
 * rely on the rule that a tree is either seen whole or the walk fails. Two tests use trees
 * thousands of levels deep, to show that neither the thread stack nor the number of open
 * descriptors limits the depth.
 */
#include "clean/engine/CleanFS.h"
#include "platform/OpenFileLimit.h"
#include "platform/UniqueFd.h"
#include "support/DeepTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// State and issues are filled in by reference during the walk, so they can be read even when the
// result is an error.
struct WalkOutcome {
    CleanResult<void> result;
    CleanWalkState state;
    std::vector<CleanScanIssue> issues;
    std::vector<std::int64_t> reports;
    std::size_t mostOpen = 0; // descriptors open at any report
};

// The walked root is given as a name inside an open parent folder, so the root entry itself can be
// checked for being a link.
WalkOutcome walk(const test::TemporaryFolder &root, const std::string &name, std::int64_t limit,
    CleanLinkPolicy links = CleanLinkPolicy::reject, std::stop_token stop = {})
{
    const UniqueFd parent(::open(root.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // lstat describes a link and not its target, and the device number taken from it goes into the
    // request.
    struct stat info { };
    ::lstat((root / name).c_str(), &info);
    WalkOutcome outcome;
    const CleanWalkRequest request {parent.get(), name, root / name, info.st_dev, std::nullopt, limit, links};
    const CleanWalkProgress progress = [&](const std::string &, std::int64_t visited) {
        outcome.reports.push_back(visited);
        // Descriptors are counted while the walk is under way, because afterwards the ones it used
        // are closed again.
        outcome.mostOpen = std::max(outcome.mostOpen, test::DeepTree::openDescriptors());
    };
    outcome.result = CleanFS::walk(request, outcome.state, outcome.issues, progress, stop);
    return outcome;
}

// The root's own record has an empty relative path, so the first element is "" whenever the root
// was recorded.
std::vector<std::string> paths(const CleanWalkState &state)
{
    std::vector<std::string> result;
    for (const FileRecord &record : state.records)
        result.push_back(record.relativePath());
    return result;
}

TEST(CleanFSWalk, VisitsDepthFirstInNameOrderAndSkipsWhatItMustNot)
{
    test::TemporaryFolder root;
    root.writeFile("tree/b/one", "1");
    root.writeFile("tree/a-c", "22");
    root.writeFile("tree/a/x", "333");
    root.makeSymlink("/etc", "tree/a/link");
    ASSERT_EQ(::mkfifo((root / "tree/pipe").c_str(), 0600), 0);

    const WalkOutcome rejected = walk(root, "tree", 100);
    ASSERT_TRUE(rejected.result) << rejected.result.error().message();
    // Everything in "a" comes before "a-c". Sorting full paths as text would give another order,
    // since "-" (0x2D) sorts before "/" (0x2F) and "a-c" would precede "a/x".
    EXPECT_EQ(paths(rejected.state), (std::vector<std::string> {"", "a", "a/x", "a-c", "b", "b/one"}));
    // Six records plus the link and the pipe make eight.
    EXPECT_EQ(rejected.state.visited, 8) << "skipped entries count against the budget";
    ASSERT_EQ(rejected.issues.size(), 2u);
    EXPECT_EQ(rejected.issues[0].path, root / "tree/a/link");
    EXPECT_EQ(rejected.issues[0].message, "Symbolic link skipped.");
    EXPECT_EQ(rejected.issues[1].path, root / "tree/pipe");
    EXPECT_EQ(rejected.issues[1].message, "Special file skipped.");

    // Below the root a link may be an entry of its own; it is never followed.
    const WalkOutcome linked = walk(root, "tree", 100, CleanLinkPolicy::unlinkEntries);
    ASSERT_TRUE(linked.result);
    EXPECT_EQ(paths(linked.state), (std::vector<std::string> {"", "a", "a/link", "a/x", "a-c", "b", "b/one"}));
    ASSERT_EQ(linked.issues.size(), 1u);
    EXPECT_EQ(linked.issues[0].message, "Special file skipped.");

    // The root itself is never a link, whatever the policy.
    root.makeSymlink(root / "tree", "alias");
    // The trailing entry is a link to a real folder, but it is reported as skipped and leaves no
    // record, so the folder behind it is not entered.
    const WalkOutcome alias = walk(root, "alias", 100, CleanLinkPolicy::unlinkEntries);
    ASSERT_TRUE(alias.result);
    EXPECT_TRUE(alias.state.records.empty());
    ASSERT_EQ(alias.issues.size(), 1u);
    EXPECT_EQ(alias.issues[0].message, "Symbolic link skipped.");
}

TEST(CleanFSWalk, BudgetRefusesAnyTreeItCannotSeeWhole)
{
    test::TemporaryFolder root;
    // The root, a, a/1, a/2, b and c: six entries; the root holds three names, a two.
    root.writeFile("tree/a/1", "x");
    root.writeFile("tree/a/2", "x");
    root.writeFile("tree/b", "x");
    root.writeFile("tree/c", "x");
    struct Case {
        std::int64_t limit;
        bool whole;
        CleanEngineError::Kind failure;
    };
    // The budget is spent entry by entry, and a folder's names must also fit in what is left. With
    // 4, the root leaves 3 and its three names fit, then a, a/1 and a/2 use the rest and b fails.
    // With 3, the root leaves 2 and the listing of three names fails at once. With 0, the root
    // itself is too much.
    const Case cases[] = {
        {6, true, {}},
        {5, false, CleanEngineError::Kind::filesystem},
        {4, false, CleanEngineError::Kind::filesystem},
        {3, false, CleanEngineError::Kind::directoryListingLimit}, // three names, two entries left
        {0, false, CleanEngineError::Kind::filesystem},
    };
    for (const Case &c : cases) {
        const WalkOutcome outcome = walk(root, "tree", c.limit);
        EXPECT_EQ(outcome.result.has_value(), c.whole) << c.limit;
        if (c.whole) {
            EXPECT_EQ(outcome.state.records.size(), 6u);
            continue;
        }
        ASSERT_FALSE(outcome.result) << c.limit;
        EXPECT_EQ(outcome.result.error().kind, c.failure) << c.limit;
        if (c.failure == CleanEngineError::Kind::filesystem)
            EXPECT_EQ(outcome.result.error().message(), "Scan entry limit reached; no incomplete tree is removable.");
        else
            EXPECT_EQ(outcome.state.visited, c.limit) << "a listing over the budget spends it";
    }
}

TEST(CleanFSWalk, ReportsProgressEvery128EntriesAndStopsWhenCancelled)
{
    test::TemporaryFolder root;
    for (int i = 0; i < 300; ++i)
        root.writeFile("tree/f" + std::to_string(i), "");
    const WalkOutcome outcome = walk(root, "tree", 1000);
    ASSERT_TRUE(outcome.result);
    // The root and 300 files make 301 entries, so 128 and 256 are reported and the next multiple,
    // 384, is not reached.
    EXPECT_EQ(outcome.reports, (std::vector<std::int64_t> {128, 256}));

    std::stop_source stop;
    stop.request_stop();
    const WalkOutcome cancelled = walk(root, "tree", 1000, CleanLinkPolicy::reject, stop.get_token());
    ASSERT_FALSE(cancelled.result);
    EXPECT_TRUE(cancelled.result.error().isCancellation());
}

TEST(CleanFSWalk, DeepTreeNeedsNoThreadStack)
{
    ASSERT_TRUE(raiseOpenFileLimit());
    struct rlimit limit { };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    // The removal at the end holds one descriptor for each level, so the depth must stay below the
    // limit, with 64 left for everything else. A soft limit of 1,024 gives 960 levels.
    const int depth = static_cast<int>(std::min<rlim_t>(limit.rlim_cur - 64, 4'000));
    test::TemporaryFolder root;
    root.makeFolder("tree");
    // Built through descriptors: the path is far longer than PATH_MAX.
    {
        UniqueFd current(::open((root / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int level = 0; level < depth; ++level) {
            ASSERT_EQ(::mkdirat(current.get(), "d", 0755), 0);
            // The new folder is opened before the assignment closes the old one, so building needs
            // just two descriptors at a time.
            current = UniqueFd(::openat(current.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        }
    }
    // One entry for the root and one for each level: the budget fits exactly.
    const WalkOutcome outcome = walk(root, "tree", depth + 1);
    ASSERT_TRUE(outcome.result) << outcome.result.error().message();
    EXPECT_EQ(outcome.state.records.size(), static_cast<std::size_t>(depth + 1));
    // Clean up from the bottom: the temporary folder's removal works by path.
    std::vector<UniqueFd> chain;
    chain.emplace_back(::open((root / "tree").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; level < depth; ++level)
        chain.emplace_back(::openat(chain.back().get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // chain[level] is the folder that contains the next "d". Going from the deepest up, each
    // folder is already empty when its turn comes, which AT_REMOVEDIR requires.
    for (int level = depth - 1; level >= 0; --level)
        ASSERT_EQ(::unlinkat(chain[level].get(), "d", AT_REMOVEDIR), 0);
}

TEST(CleanFSWalk, DeepTreeWithFolderBesideEveryLevelKeepsFewDescriptors)
{
    test::TemporaryFolder root;
    root.makeFolder("tree");
    constexpr std::size_t levels = 3'000;
    const test::DeepTree deep(
        root / "tree", levels, [](int fd, std::size_t) { test::DeepTree::folderWithFile(fd, "s", "f", "x"); });
    const std::size_t before = test::DeepTree::openDescriptors();
    // The limit is lowered only once the tree is built, so it constrains the walk: 160 descriptors
    // for 3,000 levels.
    const test::LoweredOpenFileLimit limit(160);
    const WalkOutcome outcome = walk(root, "tree", 10 * levels);
    ASSERT_TRUE(outcome.result) << outcome.result.error().message();
    // Each level adds a folder "d", a folder "s" and a file "s/f", so 3,000 levels and the root
    // give 9,001 records.
    ASSERT_EQ(outcome.state.records.size(), 1 + 3 * levels);
    std::string deepest;
    for (std::size_t level = 0; level < levels; ++level)
        deepest += "d/";
    // The longest path has 6,003 characters, more than Linux accepts in one call, so it cannot
    // have been reached by its full path.
    EXPECT_EQ(std::ranges::max(paths(outcome.state), {}, &std::string::size), deepest + "s/f");
    EXPECT_TRUE(outcome.issues.empty());
    // Keeping one descriptor open for each level would exceed this bound early on; the walk may
    // add fewer than 64 to those open before.
    EXPECT_LT(outcome.mostOpen, before + 64);
}

TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardLimit)
{
    struct rlimit limit { };
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
    struct rlimit lowered = limit;
    // Only the soft limit is lowered. The hard limit stays as it was, because raising it again
    // would need privileges.
    lowered.rlim_cur = std::min<rlim_t>(limit.rlim_max, 256);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    auto raised = raiseOpenFileLimit();
    ASSERT_TRUE(raised);
    EXPECT_EQ(*raised, limit.rlim_max);
    // The limit is read back from the system, so the returned number alone is not taken as proof.
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &lowered), 0);
    EXPECT_EQ(lowered.rlim_cur, limit.rlim_max);
}

} // namespace
} // namespace quarnvel
