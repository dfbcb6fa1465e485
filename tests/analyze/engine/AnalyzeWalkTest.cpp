/*
 * Runs walks over small trees built in a fixture and checks the sizes, statuses, issues and
 * coverage that come back. Many tests scan the fixture's home through scanFolder and look children
 * up with entryNamed; those that need the whole disk, a worker count or a stop token construct the
 * walk themselves. Limits are cut to a handful of entries, levels or seconds so that a tiny tree
 * meets them, and a fake clock stands in for real time where durations or report throttling
 * matter. The progress sink doubles as a hook: it runs while the scan is under way, so a test can
 * change the tree or cancel at a known point.
 */
#include "analyze/engine/AnalyzeWalk.h"

#include "AnalyzeFixture.h"
#include "AnalyzeWalkSupport.h"
#include "analyze/engine/AnalyzeScanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel::test {
namespace {

// Keeps the order of the issues and drops those of other kinds, such as unreadable or changed
// folders, so budget tests compare only what the limits caused.
std::vector<std::string> budgetMessages(const AnalyzeScanResult &result)
{
    std::vector<std::string> messages;
    for (const AnalyzeScanIssue &issue : result.issues) {
        if (issue.kind == AnalyzeIssueKind::budget)
            messages.push_back(issue.message);
    }
    return messages;
}

// Each budget stops with its message and names the limit it met, so the page can say which
// limit ended the walk there.
TEST(AnalyzeWalkTest, BudgetsStopWithTheirExactMessages)
{
    AnalyzeFixture fixture;
    for (const char *file : {"tree/a/one", "tree/a/b/two", "tree/a/b/c/three", "tree/d/four", "tree/e", "x", "y"})
        fixture.writeFile(std::string("Users/current/") + file, "xx");

    // The limits are given in the order entries, depth, seconds, direct children. A case sets the
    // one under test low and leaves the others far above what this tree of a dozen names needs.
    struct Case {
        const char *name;
        AnalyzeScanLimits limits;
        double clockStep;
        std::vector<std::string> messages;
        AnalyzeBudgetReason reason;
        double limit; // what every issue of that reason names
    };
    using Reason = AnalyzeBudgetReason;
    // Both direct-children cases use the same limits, because one scan meets the limit in two
    // places: the home lists tree, x and y, and tree lists a, d and e, three names each against a
    // limit of two. The scanned folder and a folder below it word their messages differently. The
    // duration cases step the clock so that time runs out without waiting, and 2.5 checks that the
    // fraction survives in both the text and the number.
    const Case cases[] = {
        {"no entries at all", {0, 128, 60, 100}, 0,
            {"Entry limit reached (overall 0, current root share 0). Result is a partial lower bound."},
            Reason::entries, 0},
        {"three entries", {3, 128, 60, 100}, 0,
            {"Entry limit reached (overall 3, current root share 3). Result is a partial lower bound."},
            Reason::entries, 3},
        {"depth two", {1000, 2, 60, 100}, 0, {"Directory depth limit 2 reached. Result is a partial lower bound."},
            Reason::depth, 2},
        {"duration", {1000, 128, 3, 100}, 1,
            {"Scan duration limit reached (overall 3.0 seconds). Result is a partial lower bound."}, Reason::duration,
            3},
        {"fractional duration", {1000, 128, 2.5, 100}, 1,
            {"Scan duration limit reached (overall 2.5 seconds). Result is a partial lower bound."}, Reason::duration,
            2.5},
        {"direct children", {1000, 128, 60, 2}, 0, {"Current folder entry list exceeds the 2-entry limit."},
            Reason::directChildren, 2},
        {"direct children inside", {1000, 128, 60, 2}, 0,
            {"Directory enumeration exceeds the 2-entry list limit; result is partial."}, Reason::directChildren, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new clock for each case, so time used up by one scan does not count against the next.
        FakeClock clock {.step = c.clockStep};
        const auto result = scanFolder(fixture.configuration(c.limits, clock.clock()), fixture.home());
        const auto messages = budgetMessages(result);
        // Contains rather than equality, because one scan may meet a limit at several folders and
        // so report further budget messages.
        for (const std::string &message : c.messages)
            EXPECT_THAT(messages, ::testing::Contains(message));
        // Issues with another reason are passed over, since their limit is a different number. The
        // share's owner stays empty here: a scan of a single folder gives that folder the whole
        // budget, which is why the entry messages name the same number twice.
        for (const AnalyzeScanIssue &issue : result.issues) {
            if (issue.budgetReason == c.reason) {
                EXPECT_EQ(issue.budgetLimit, c.limit) << issue.path;
                EXPECT_EQ(issue.budgetShareOf, "") << issue.path;
            }
        }
        EXPECT_TRUE(result.coverage.limitReached);
        EXPECT_FALSE(result.coverage.isComplete);
    }
}

// With no entry to spend, the walk stops before listing anything, so the one issue belongs to the
// scanned folder itself and not to a child.
TEST(AnalyzeWalkTest, EntryBudgetOfZeroStopsAtTheRootCheck)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/file", "x");
    const auto result = scanFolder(fixture.configuration({0, 128, 60, 100}), fixture.home());
    EXPECT_TRUE(result.entries.empty());
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].path, fixture.home());
    EXPECT_EQ(result.issues[0].budgetReason, AnalyzeBudgetReason::entries);
}

TEST(AnalyzeWalkTest, DepthStopCutsOnlyTheTooDeepSubtree)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/top/deep/deeper/file", std::string(100, 'x'));
    fixture.writeFile("Users/current/top/shallow", std::string(10, 'x'));
    fixture.writeFile("Users/current/top/side/file", std::string(5, 'x'));
    const auto result = scanFolder(fixture.configuration({1000, 2, 60, 100}), fixture.home());
    const AnalyzeEntry &top = entryNamed(result, "top");
    // 10 bytes from shallow and 5 from side/file. The 100 bytes below deeper are missing, while
    // side, which lies no deeper than deep, is still measured in full after the stop.
    EXPECT_EQ(top.measurement.logicalBytes, 15);
    EXPECT_EQ(top.measurement.status, AnalyzeSizeStatus::partial);
    EXPECT_TRUE(top.measurement.isLowerBound);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].path, fixture.home() + "/top/deep/deeper");
}

// The home has a single child and stays within the limit of three, so the only folder cut short is
// big, with five names. Three one-byte files are counted, and the sum is marked as a lower bound.
TEST(AnalyzeWalkTest, ListingTruncatedInsideAChildIsALowerBound)
{
    AnalyzeFixture fixture;
    for (const char *name : {"a", "b", "c", "d", "e"})
        fixture.writeFile(std::string("Users/current/big/") + name, "x");
    const auto result = scanFolder(fixture.configuration({1000, 128, 60, 3}), fixture.home());
    const AnalyzeEntry &big = entryNamed(result, "big");
    EXPECT_EQ(big.measurement.logicalBytes, 3);
    EXPECT_TRUE(big.measurement.isLowerBound);
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].message, "Directory enumeration exceeds the 3-entry list limit; result is partial.");
    EXPECT_EQ(result.issues[0].budgetReason, AnalyzeBudgetReason::directChildren);
}

// The limit is inclusive: three names against a limit of three leave no issue and full coverage.
// Only a further name would cut the listing.
TEST(AnalyzeWalkTest, FolderWithExactlyTheChildLimitIsComplete)
{
    AnalyzeFixture fixture;
    for (const char *name : {"a", "b", "c"})
        fixture.writeFile(std::string("Users/current/") + name, "x");
    const auto result = scanFolder(fixture.configuration({1000, 128, 60, 3}), fixture.home());
    EXPECT_EQ(result.entries.size(), 3u);
    EXPECT_TRUE(result.issues.empty());
    EXPECT_TRUE(result.coverage.isComplete);
}

TEST(AnalyzeWalkTest, RootSharesOfTheWorkedExample)
{
    const AnalyzeScanLimits limits {2'000'000, 128, 60, 20'000};
    // Arguments after the limits are the entries already visited, the seconds already spent and
    // the roots still to walk. 2,000,000 / 3 is rounded down to 666,666, and 60 / 3 gives 20
    // seconds. In the next line (2,000,000 - 100,000) / 2 = 950,000 and (60 - 5) / 2 = 27.5.
    EXPECT_EQ(AnalyzeRootShare::of(limits, 0, 0, 3), (AnalyzeRootShare {666'666, 20}));
    EXPECT_EQ(AnalyzeRootShare::of(limits, 100'000, 5, 2), (AnalyzeRootShare {950'000, 27.5}));
    // A clock that went backwards leaves the whole duration; an exhausted budget still gives one entry.
    EXPECT_EQ(AnalyzeRootShare::of(limits, 0, -1, 3), (AnalyzeRootShare {666'666, 20}));
    // Both budgets are overspent here, 3,000,000 of 2,000,000 entries and 90 of 60 seconds. The
    // remainder is held at zero instead of going negative, and the entry share is then raised to
    // one.
    EXPECT_EQ(AnalyzeRootShare::of(limits, 3'000'000, 90, 1), (AnalyzeRootShare {1, 0}));
}

TEST(AnalyzeWalkTest, WholeDiskGivesEachRootItsShare)
{
    AnalyzeFixture fixture;
    // Six files in one subfolder make seven names in each of the two roots, more than any share of
    // three can cover.
    for (int i = 0; i < 6; ++i) {
        fixture.writeFile("Applications/app/f" + std::to_string(i), "x");
        fixture.writeFile("Library/lib/f" + std::to_string(i), "x");
    }
    fixture.writeFile("Users/current/file", "x");
    // The whole disk would list home as a fourth root and change every share worked out below.
    // rmdir removes only an empty folder, so the assertion also shows that nothing was in it.
    ASSERT_EQ(::rmdir((fixture / "home").c_str()), 0); // three roots share the budget
    AnalyzeWalk walk(fixture.configuration({10, 128, 60, 100}), {}, 0, {}, {}, {});
    const auto result = walk.scan(AnalyzeLocation::wholeDisk());
    ASSERT_TRUE(result.has_value());
    // Applications gets 10 / 3 = 3 entries and stops; Library gets (10 - 3) / 2 = 3; the users
    // folder gets the remaining 4 and is still measured completely.
    const auto messages = budgetMessages(*result);
    EXPECT_EQ(std::count(messages.begin(), messages.end(),
                  "Entry limit reached (overall 10, current root share 3). Result is a partial lower bound."),
        2);
    EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                  [](const std::string &message) { return message.starts_with("Entry limit"); }),
        2);
    // Each stop names the share it met and the top-level folder it was for; the listing in
    // Library cut to the entries the whole walk has left names the walk's own limit.
    std::vector<std::pair<std::string, double>> limits;
    for (const AnalyzeScanIssue &issue : result->issues)
        if (issue.budgetReason == AnalyzeBudgetReason::entries)
            limits.emplace_back(issue.budgetShareOf, issue.budgetLimit);
    // Comparing whole vectors fixes the order of the issues as well as their content.
    EXPECT_EQ(limits,
        (std::vector<std::pair<std::string, double>> {
            {fixture / "Applications", 3}, {"", 10}, {fixture / "Library", 3}}));
    ASSERT_EQ(result->entries.size(), 3u);
    const AnalyzeEntry &users = entryNamed(*result, "Users");
    EXPECT_EQ(users.measurement.status, AnalyzeSizeStatus::sized);
    EXPECT_EQ(users.measurement.logicalBytes, 1);
    // 3 for Applications, 3 for Library and 4 for Users use up the overall budget exactly.
    EXPECT_EQ(result->coverage.visitedEntries, 10);
}

// With the last configuration argument false, the home is expected as an entry of its own under
// the two-part name home/home, holding the three bytes of its one file.
TEST(AnalyzeWalkTest, WholeDiskWithoutUsersContainerNamesTheHome)
{
    AnalyzeFixture fixture;
    fixture.writeFile("home/file", "xyz");
    AnalyzeWalk walk(fixture.configuration({}, AnalyzeScanConfiguration::productionClock(), false), {}, 0, {}, {}, {});
    const auto result = walk.scan(AnalyzeLocation::wholeDisk());
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(entryNamed(*result, "home/home").measurement.logicalBytes, 3);
}

// The whole disk holds every top-level folder of the system root; one the account cannot read is
// listed as skipped, links and files beside them are not listed.
TEST(AnalyzeWalkTest, WholeDiskListsEveryTopLevelFolder)
{
    AnalyzeFixture fixture;
    fixture.writeFile("opt/tool/data", std::string(300, 'o'));
    fixture.writeFile("etc/config", "c");
    fixture.writeFile("root/private", "p");
    fixture.writeFile("swapfile", "s");
    fixture.makeSymlink("Applications", "bin");
    ASSERT_EQ(::chmod((fixture / "root").c_str(), 0), 0);
    AnalyzeWalk walk(fixture.configuration(), {}, 0, {}, {}, {});
    const auto result = walk.scan(AnalyzeLocation::wholeDisk());
    // Opened again before the result is looked at, because a failing ASSERT returns from the test
    // at once and would leave the folder closed.
    ASSERT_EQ(::chmod((fixture / "root").c_str(), 0700), 0);
    ASSERT_TRUE(result.has_value());
    std::vector<std::string> names;
    for (const AnalyzeEntry &entry : result->entries)
        names.push_back(entry.name);
    // Sorted because the test is about which folders are listed, not in what order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string> {"Applications", "Library", "Users", "etc", "home", "opt", "root"}));
    EXPECT_EQ(entryNamed(*result, "opt").measurement.logicalBytes, 300);
    EXPECT_EQ(entryNamed(*result, "opt").measurement.status, AnalyzeSizeStatus::sized);
    // Mode 0 does not keep root out, so the skipped folder and its issue can be expected only when
    // the test runs as an ordinary user.
    if (::geteuid() != 0) {
        EXPECT_TRUE(entryNamed(*result, "root").unreadable);
        ASSERT_EQ(result->issues.size(), 1u);
        EXPECT_EQ(result->issues[0].path, fixture / "root");
    }
}

// The independent answer: every regular file once per (device, inode) within each top-level
// child, as find reports them.
std::map<std::string, std::pair<std::int64_t, std::int64_t>> findOracle(const std::string &folder)
{
    std::map<std::string, std::pair<std::int64_t, std::int64_t>> sums;
    std::map<std::string, std::set<std::string>> seen;
    // find prints the path below the folder, then device and inode, the size in bytes and the
    // allocated blocks of 512 bytes. Tabs separate the fields, so a path with spaces stays in one
    // piece. The type test looks at the entry itself, so symbolic links are left out.
    const std::string command = "cd '" + folder + "' && find . -type f -printf '%P\\t%D:%i\\t%s\\t%b\\n'";
    FILE *pipe = ::popen(command.c_str(), "r");
    char line[4096];
    while (pipe && std::fgets(line, sizeof line, pipe)) {
        std::istringstream fields(line);
        std::string path, identity;
        std::int64_t size = 0, blocks = 0;
        std::getline(fields, path, '\t');
        std::getline(fields, identity, '\t');
        fields >> size >> blocks;
        // The first path part names the top-level child: docs/sub/b.bin goes to docs. For a file
        // directly in the folder there is no slash, find returns npos, and substr then keeps the
        // whole name.
        const std::string top = folder + "/" + path.substr(0, path.find('/'));
        // insert reports false for an identity already seen under this child, so further hard
        // links add nothing. Because the sets are kept per child, the same file still counts under
        // another one.
        if (seen[top].insert(identity).second) {
            sums[top].first += size;
            sums[top].second += blocks * 512;
        }
    }
    if (pipe)
        ::pclose(pipe);
    return sums;
}

TEST(AnalyzeWalkTest, ByteSumsEqualAnIndependentOracle)
{
    AnalyzeFixture fixture;
    const std::string base = fixture.home();
    fixture.writeFile("Users/current/docs/a.txt", std::string(5000, 'a'));
    fixture.writeFile("Users/current/docs/sub/b.bin", std::string(70000, 'b'));
    fixture.writeFile("Users/current/shared/original", std::string(123456, 'c'));
    // Three names for one file, two of them in the same folder and one in a subfolder: shared must
    // come to 123,456 bytes and not three times that.
    ASSERT_EQ(::link((base + "/shared/original").c_str(), (base + "/shared/second-link").c_str()), 0);
    fixture.makeFolder("Users/current/shared/nested");
    ASSERT_EQ(::link((base + "/shared/original").c_str(), (base + "/shared/nested/third-link").c_str()), 0);
    // The same file from another top-level child counts there too.
    ASSERT_EQ(::link((base + "/shared/original").c_str(), (base + "/docs/sub/cross-link").c_str()), 0);
    {
        const int fd = ::open((base + "/docs/sparse").c_str(), O_WRONLY | O_CREAT, 0644);
        ASSERT_GE(fd, 0);
        // The file is 50 MiB long but only four bytes are written, at 20 MiB, so the rest is a
        // hole. On a file system that stores holes, logical and allocated bytes lie far apart, and
        // a walk that mixed them up would fail.
        ASSERT_EQ(::ftruncate(fd, 50 * 1024 * 1024), 0);
        ASSERT_EQ(::pwrite(fd, "tail", 4, 20 * 1024 * 1024), 4);
        ::close(fd);
    }
    // Neither link may add to docs, whose logical sum is 5000 + 70,000 + 123,456 + 52,428,800 =
    // 52,627,256. Following the first would bring in nothing new from the already linked file, but
    // following the second would pull in a system folder.
    fixture.makeSymlink(base + "/shared", "Users/current/docs/link-to-folder");
    fixture.makeSymlink("/usr", "Users/current/docs/sub/link-outside");
    fixture.writeFile("Users/current/plain", std::string(42, 'p'));

    const auto result = scanFolder(fixture.configuration(), base);
    EXPECT_TRUE(result.issues.empty());
    const auto oracle = findOracle(base);
    // docs, shared and plain. The count guards the loop below, which would pass without checking
    // anything if find had failed and left the map empty.
    ASSERT_EQ(oracle.size(), 3u);
    for (const auto &[path, sums] : oracle) {
        SCOPED_TRACE(path);
        const auto found = std::find_if(
            result.entries.begin(), result.entries.end(), [&](const AnalyzeEntry &entry) { return entry.id == path; });
        ASSERT_NE(found, result.entries.end());
        EXPECT_EQ(found->measurement.logicalBytes, sums.first);
        EXPECT_EQ(found->measurement.allocatedBytes, sums.second);
        EXPECT_EQ(found->measurement.status, AnalyzeSizeStatus::sized);
    }
    // Folders show allocated bytes, files logical bytes.
    EXPECT_EQ(entryNamed(result, "docs").measurement.displayBytes, oracle.at(base + "/docs").second);
    EXPECT_EQ(entryNamed(result, "plain").measurement.displayBytes, 42);
}

// A link is listed as an entry of its own with no bytes, both at the top level and inside holder.
// The 9000 bytes appear only under target, where the file really lies.
TEST(AnalyzeWalkTest, SymbolicLinksAreNeverFollowed)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/target/big", std::string(9000, 'x'));
    fixture.makeSymlink(fixture.home() + "/target", "Users/current/link");
    fixture.makeSymlink(fixture.home() + "/target", "Users/current/holder/inner-link");
    const auto result = scanFolder(fixture.configuration(), fixture.home());
    const AnalyzeEntry &link = entryNamed(result, "link");
    EXPECT_TRUE(link.isLink);
    EXPECT_FALSE(link.isDirectory);
    EXPECT_EQ(link.measurement.displayBytes, 0);
    EXPECT_EQ(link.measurement.status, AnalyzeSizeStatus::sized);
    EXPECT_EQ(entryNamed(result, "holder").measurement.logicalBytes, 0);
    EXPECT_EQ(entryNamed(result, "target").measurement.logicalBytes, 9000);
    // target, big, link, holder and inner-link. Following either link would have visited big
    // again.
    EXPECT_EQ(result.coverage.visitedEntries, 5); // the root itself is not counted
}

// Another program changes the listed folder while its first child is measured: the children
// left are measured as they are, and one that went away says why.
TEST(AnalyzeWalkTest, FolderChangedDuringTheWalkIsReported)
{
    struct Case {
        const char *name;
        std::function<void(const AnalyzeFixture &)> change;
        std::vector<std::string> measured; // children measured in full after the change
        const char *gone; // a child that went away, none when nothing did
    };
    const Case cases[] = {
        {"a file added", [](const AnalyzeFixture &f) { f.writeFile("Users/current/added", "new"); }, {"b", "c"},
            nullptr},
        {"a folder removed",
            [](const AnalyzeFixture &f) { std::filesystem::remove_all(f.home() + "/c"); }, {"b"}, "c"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AnalyzeFixture fixture;
        for (const char *name : {"a/file", "b/file", "c/file"})
            fixture.writeFile(std::string("Users/current/") + name, std::string(5000, 'x'));
        bool changed = false;
        // The sink serves as the moment of change: the first report comes when the folder is
        // already listed but children are still waiting to be measured.
        const auto result = scanFolder(fixture.configuration(), fixture.home(), [&](const AnalyzeScanProgress &) {
            // exchange sets the flag and returns its old value, so the change runs at the first
            // report and at no later one.
            if (!std::exchange(changed, true))
                c.change(fixture);
        });
        ASSERT_TRUE(changed);
        const auto changes
            = std::count_if(result.issues.begin(), result.issues.end(), [](const AnalyzeScanIssue &issue) {
                  return issue.kind == AnalyzeIssueKind::changed
                      && issue.message == "The listed folder changed during measurement; result is a partial lower bound.";
              });
        // One issue for the listed folder, however many children were affected. An added file and
        // a removed folder both alter the listed folder itself, so both cases expect it.
        EXPECT_EQ(changes, 1);
        EXPECT_FALSE(result.volume.has_value());
        for (const std::string &name : c.measured) {
            const AnalyzeEntry &entry = entryNamed(result, name);
            EXPECT_FALSE(entry.unreadable) << name;
            EXPECT_EQ(entry.measurement.status, AnalyzeSizeStatus::sized) << name;
            EXPECT_GE(entry.measurement.logicalBytes, 5000) << name;
            EXPECT_TRUE(entry.fingerprint.has_value()) << name;
        }
        if (c.gone) {
            const std::string path = fixture.home() + "/" + c.gone;
            EXPECT_TRUE(entryNamed(result, c.gone).unreadable);
            // The listed folder's own issue does not say which child is missing, so the child
            // needs a second one under its own path that carries the system's reason.
            EXPECT_TRUE(std::ranges::any_of(result.issues, [&](const AnalyzeScanIssue &issue) {
                return issue.path == path && issue.kind == AnalyzeIssueKind::unreadable
                    && issue.message.find("No such file or directory") != std::string::npos;
            })) << "the issue names why it was not measured";
        }
    }
}

TEST(AnalyzeWalkTest, SubfolderReplacedDuringItsWalkIsAChange)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/top/inner/file", "abc");
    bool replaced = false;
    const std::string inner = fixture.home() + "/top/inner";
    FakeClock clock {.step = 0.2}; // every report passes the throttle
    const auto result = scanFolder(
        fixture.configuration({}, clock.clock()), fixture.home(), [&](const AnalyzeScanProgress &progress) {
            // A report for the file shows that the walk is already inside inner. Renaming keeps
            // the old folder and its inode in existence, so the empty folder made under the old
            // name is certain to be a different one.
            if (!replaced && progress.path == inner + "/file") {
                replaced = true;
                ASSERT_EQ(std::rename(inner.c_str(), (inner + "-moved").c_str()), 0);
                fixture.makeFolder("Users/current/top/inner");
            }
        });
    const AnalyzeEntry &top = entryNamed(result, "top");
    EXPECT_TRUE(top.measurement.isLowerBound);
    ASSERT_TRUE(replaced);
    // The replaced folder is a change; its parent, whose own record moved, follows.
    ASSERT_GE(result.issues.size(), 1u);
    // The innermost folder comes first in the issues, and only that position is checked, as the
    // number of parents that follow is left open.
    EXPECT_EQ(result.issues[0].path, inner);
    EXPECT_EQ(result.issues[0].kind, AnalyzeIssueKind::changed);
    EXPECT_EQ(result.issues[0].message, "Folder ancestry changed during measurement.");
}

// Run without workers and with two, since both ways must notice the change before going down into
// subfolders.
TEST(AnalyzeWalkTest, FolderChangedDuringItsPassIsNotDescended)
{
    for (const unsigned workers : {0u, 2u}) {
        SCOPED_TRACE(workers);
        AnalyzeFixture fixture;
        fixture.writeFile("Users/current/top/a", "x");
        fixture.writeFile("Users/current/top/sub/file", "12345");
        const std::string top = fixture.home() + "/top";
        bool added = false;
        FakeClock clock {.step = 0.2}; // every report passes the throttle
        AnalyzeWalk walk(fixture.configuration({}, clock.clock()),
            [&](const AnalyzeScanProgress &progress) {
                if (!added && progress.path == top + "/a") {
                    added = true;
                    // Creating a name changes the folder top itself while its names are being gone
                    // through. The file is empty, so the expected sum is the same whether or not
                    // it is counted.
                    fixture.writeFile("Users/current/top/added", "");
                }
            },
            0, {}, {{}, {}, workers}, {});
        const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(fixture.home())));
        ASSERT_TRUE(result.has_value());
        ASSERT_TRUE(added);
        const AnalyzeEntry &entry = entryNamed(*result, "top");
        // One byte from a; going into sub would have made it 6.
        EXPECT_EQ(entry.measurement.logicalBytes, 1); // "sub" was never entered
        EXPECT_TRUE(entry.measurement.isLowerBound);
        ASSERT_FALSE(result->issues.empty());
        EXPECT_EQ(result->issues[0].path, top);
        EXPECT_EQ(result->issues[0].message, "Folder ancestry changed during measurement.");
    }
}

TEST(AnalyzeWalkTest, FileDatedPastTheClockRangeKeepsALateDate)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/future", "x");
    const timespec times[2] = {{13'569'465'600, 0}, {13'569'465'600, 0}}; // 2400-01-01
    ASSERT_EQ(::utimensat(AT_FDCWD, (fixture.home() + "/future").c_str(), times, 0), 0);
    struct stat written { };
    ASSERT_EQ(::stat((fixture.home() + "/future").c_str(), &written), 0);
    // A file system may quietly store the nearest time it supports and still report success, so
    // the time is read back before the test relies on it.
    if (written.st_mtim.tv_sec != times[1].tv_sec)
        GTEST_SKIP() << "the file system cannot store the year 2400";
    const auto result = scanFolder(fixture.configuration(), fixture.home());
    const AnalyzeEntry &entry = entryNamed(result, "future");
    ASSERT_TRUE(entry.modifiedAt.has_value());
    // A time beyond what the date type can hold comes out as its greatest value and does not wrap
    // round to an early date.
    EXPECT_EQ(*entry.modifiedAt, Date::max());
}

TEST(AnalyzeWalkTest, ProgressIsThrottledButTheLastChildIsAlwaysPublished)
{
    AnalyzeFixture fixture;
    for (const char *name : {"a", "b", "c"})
        fixture.writeFile(std::string("Users/current/") + name, "x");
    FakeClock clock; // never moves: only the first and the forced report pass
    std::vector<AnalyzeScanProgress> reports;
    const auto result = scanFolder(fixture.configuration({}, clock.clock()), fixture.home(),
        [&](const AnalyzeScanProgress &progress) { reports.push_back(progress); });
    // The first report lists all three children as pending; the last one shows three of three
    // finished and nothing pending. Without the forced report a fast scan would leave its viewer
    // with an unfinished state.
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].pendingChildren->size(), 3u);
    EXPECT_EQ(reports[1].finishedDirectChildren, 3);
    EXPECT_EQ(reports[1].directChildCount, 3);
    EXPECT_TRUE(reports[1].pendingChildren->empty());
    EXPECT_FALSE(reports[1].largestSoFar.has_value());
    // The reports carry the id of the result they lead to, so a receiver can match them to their
    // scan.
    EXPECT_EQ(reports[1].generation, result.id);
}

TEST(AnalyzeWalkTest, HomeFoldersAreMeasuredAndExcludedFoldersNotOpened)
{
    AnalyzeFixture fixture;
    for (const char *name : {"Documents", "Desktop", "Downloads"})
        fixture.writeFile(std::string("Users/current/") + name + "/file", "xx");
    const auto home = scanFolder(fixture.configuration(), fixture.home());
    EXPECT_TRUE(home.issues.empty());
    for (const char *name : {"Documents", "Desktop", "Downloads"}) {
        const AnalyzeEntry &folder = entryNamed(home, name);
        EXPECT_FALSE(folder.unreadable) << name;
        EXPECT_EQ(folder.measurement.status, AnalyzeSizeStatus::sized) << name;
        EXPECT_EQ(folder.measurement.logicalBytes, 2) << name;
    }

    // The excluded folder stays in the listing, marked unreadable and incomplete, and has its own
    // issue. The readable file beside it adds none, hence exactly one.
    fixture.writeFile("Library/Application Support/com.apple.TCC/secret", "xx");
    fixture.writeFile("Library/Application Support/visible", "xx");
    const auto library = scanFolder(fixture.configuration(), fixture / "Library/Application Support");
    const AnalyzeEntry &excluded = entryNamed(library, "com.apple.TCC");
    EXPECT_TRUE(excluded.unreadable);
    EXPECT_EQ(excluded.measurement.status, AnalyzeSizeStatus::incomplete);
    ASSERT_EQ(library.issues.size(), 1u);
    EXPECT_EQ(library.issues[0].message, "Explicit disk access required; skipped before metadata lookup.");
}

// The other account's folder does not even appear as a skipped entry; a single issue for the
// listing tells that something was left out.
TEST(AnalyzeWalkTest, UsersFolderDropsOtherAccounts)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/other/private", "xx");
    fixture.writeFile("Users/current/mine", "xx");
    const auto result = scanFolder(fixture.configuration(), fixture / "Users");
    ASSERT_EQ(result.entries.size(), 2u); // current and Shared
    ASSERT_EQ(result.issues.size(), 1u);
    EXPECT_EQ(result.issues[0].message,
        "Home browsing covers the current account and Shared; other entries were not opened.");
}

// Three files compete for two places: 300 and 200 stay, 10 drops out. They come from different
// folders and are returned largest first, and no index coverage or index issues are expected with
// them.
TEST(AnalyzeWalkTest, LargestFilesAreKeptWhenAsked)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/a/small", std::string(10, 'x'));
    fixture.writeFile("Users/current/a/large", std::string(300, 'x'));
    fixture.writeFile("Users/current/b/medium", std::string(200, 'x'));
    AnalyzeScanner scanner {fixture.configuration(), nullptr, {}, {}};
    const auto result = scanner.biggestFiles(AnalyzeLocation::folder(FileUrl::directory(fixture.home())), 2, {});
    ASSERT_TRUE(result.has_value());
    ASSERT_EQ(result->entries.size(), 2u);
    EXPECT_EQ(result->entries[0].name, "large");
    EXPECT_EQ(result->entries[1].name, "medium");
    EXPECT_FALSE(result->indexCoverage.has_value());
    EXPECT_TRUE(result->indexIssues.empty());
}

TEST(AnalyzeWalkTest, CancelledWalkEndsWithTheCancelledError)
{
    AnalyzeFixture fixture;
    fixture.writeFile("Users/current/a/file", "x");
    std::stop_source source;
    // The first progress report asks for the stop, so the request arrives while the scan is
    // running and not before it. The walk must then return an error and not the part measured so
    // far.
    AnalyzeWalk walk(
        fixture.configuration(), [&](const AnalyzeScanProgress &) { source.request_stop(); }, 0, {}, {},
        source.get_token());
    const auto result = walk.scan(AnalyzeLocation::folder(FileUrl::directory(fixture.home())));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, AnalyzeError::Kind::cancelled);
}

} // namespace
} // namespace quarnvel::test
