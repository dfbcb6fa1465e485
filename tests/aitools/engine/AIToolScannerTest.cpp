/*
 * Runs scans over small home folders built on disk and checks the items, issues and progress
 * reports that come out. A test lays out files through a fixture, takes that fixture's
 * configuration and pairs it with an environment whose process inventory, command runner and Codex
 * lookup are lambdas, so the test chooses which tools appear to run. The scan helper keeps the
 * outcome and the progress reports side by side, and itemAt looks an item up by its path. An empty
 * held reason means the item is offered; a sentence there means it is listed but kept. The last
 * test puts the production process reader and runner in place of two lambdas.
 */
#include "aitools/engine/AIToolScanner.h"

#include "AIToolGitFixture.h"
#include "aitools/engine/AIToolActivityReader.h"
#include "aitools/engine/AIToolCatalog.h"
#include "platform/ProcessTable.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stop_token>

namespace quarnvel::test {
namespace {

const std::string claudeChat = "3f2504e0-4f89-41d3-9a0c-0305e82c3301";

// Has to be a macro: GTEST_SKIP returns from the function it stands in, so inside a helper
// function it would leave the helper and let the test body run on.
#define QV_NEEDS_AI_ACCOUNT()                                                                                          \
    do {                                                                                                               \
        if (::getuid() == 0)                                                                                           \
            GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";                                        \
    } while (false)

// Builds the environment that goes with a fixture configuration. When runs is given, it must
// outlive the environment, because the runner keeps the raw pointer and counts through it.
AIToolEnvironment fixtureEnvironment(AIToolActivity activity = {}, int *runs = nullptr)
{
    AIToolEnvironment environment;
    environment.isFixture = true;
    // The activity is captured by value, so the lambda stays valid after this function's
    // parameters are gone.
    environment.activity = [activity](std::stop_token) -> AIToolResult<AIToolActivity> { return activity; };
    // No process is started: whatever the command, the call is counted and the same canned result
    // is returned.
    environment.run = [runs](const ChildCommand &, std::stop_token) -> AIToolResult<ChildCommandResult> {
        if (runs)
            ++*runs;
        return commandResult(1);
    };
    // A success holding nullopt says that no Codex executable exists, which is a different answer
    // from a lookup that failed.
    environment.codexExecutable
        = [](std::stop_token) -> AIToolResult<std::optional<std::string>> { return std::nullopt; };
    return environment;
}

struct Scan {
    AIToolResult<AIToolScanResult> result;
    std::vector<AIToolProgress> progress;
};

// Runs one scan and keeps the reports even when the scan fails, so a test can count how far it got
// before the error.
Scan scan(const AIToolConfiguration &configuration, const AIToolEnvironment &environment,
    const AIToolRetention &retention = {}, std::stop_source *stop = nullptr)
{
    // The result type needs a value from the start; this cancelled error is a placeholder that the
    // scan's own answer replaces.
    Scan out {std::unexpected(AIToolError::cancelled()), {}};
    const AIToolScanner scanner {configuration, environment};
    // Without a stop source the token is default-made, has no stop state and can never ask for a
    // stop.
    out.result = scanner.scan(
        retention, [&](const AIToolProgress &progress) { out.progress.push_back(progress); },
        stop ? stop->get_token() : std::stop_token());
    return out;
}

// Returns the first item whose path matches exactly, or null. The pointer leads into result.items,
// so it is good only while that result lives unchanged.
const AIToolItem *itemAt(const AIToolScanResult &result, const std::string &url)
{
    const auto found = std::ranges::find(result.items, url, &AIToolItem::url);
    return found == result.items.end() ? nullptr : &*found;
}

TEST(AIToolScanner, AnEmptyHomeSendsOneReportPerCacheRowAndFindsNothing)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolFixture fixture;
    const Scan done = scan(fixture.configuration(), fixtureEnvironment());
    ASSERT_TRUE(done.result) << done.result.error().sentence;
    EXPECT_TRUE(done.result->items.empty());
    EXPECT_TRUE(done.result->tools.empty());
    EXPECT_TRUE(done.result->issues.empty());
    // The expected rows come from the catalogue itself, so adding a cache row does not break this
    // test.
    const auto caches = AIToolCatalog::caches(fixture.configuration().places());
    ASSERT_EQ(done.progress.size(), caches.size());
    // Reports follow catalogue order and count from one: row 0 reports inspected 1. A row is
    // reported although its folder does not exist, since this home is empty.
    for (std::size_t i = 0; i < done.progress.size(); ++i) {
        EXPECT_EQ(done.progress[i].inspected, static_cast<std::int64_t>(i + 1));
        EXPECT_EQ(done.progress[i].phase, "Caches and temp files");
        EXPECT_EQ(done.progress[i].path, fixture / caches[i].path);
    }
}

TEST(AIToolScanner, CandidatesAreJudgedByCatalogueInventoryAndRunningTools)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolFixture fixture;
    fixture.makeFolder(".codex/cache");
    fixture.writeFile(".codex/cache/blob");
    for (const char *name : {"marketplaces", "bundled-marketplaces", "x.lock", "plugin"})
        fixture.makeFolder(std::string(".codex/.tmp/") + name);
    // Thirty days puts the folder past the recency hold, which would otherwise keep it and hide
    // what is tested here: that a running Codex does not hold it.
    fixture.age(".codex/.tmp/plugin", std::chrono::days(30));
    fixture.writeFile(".cache/opencode"); // a cache row that is a file
    fixture.makeFolder(".cache/elsewhere");
    fixture.makeSymlink(fixture / ".cache/elsewhere", ".cache/cursor-agent"); // a linked cache folder
    fixture.makeFolder(".codex/worktrees/feature-y");

    int runs = 0;
    // Codex and OpenCode count as running, so their items can be held for use, while other tools
    // cannot.
    const AIToolActivity running {{AIToolID::codex, AIToolID::openCode}, {}};
    const Scan done = scan(fixture.configuration(), fixtureEnvironment(running, &runs));
    ASSERT_TRUE(done.result) << done.result.error().sentence;
    const AIToolScanResult &result = *done.result;

    const AIToolItem *cache = itemAt(result, fixture / ".codex/cache");
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->heldReason, "In use by Codex; quit it and rescan.");
    // The id carries the absolute path and the rule id the path relative to home, so the rule id
    // stays the same from one home to another.
    EXPECT_EQ(cache->id, "cache:" + (fixture / ".codex/cache"));
    EXPECT_EQ(cache->ruleID, "cache:.codex/cache");
    const AIToolItem *temporary = itemAt(result, fixture / ".codex/.tmp/plugin");
    ASSERT_TRUE(temporary);
    EXPECT_EQ(temporary->title, "Codex Temp");
    EXPECT_EQ(temporary->ruleID, "codexTemp");
    EXPECT_EQ(temporary->heldReason, std::nullopt); // offered while Codex runs
    // These names are left out altogether, not listed with a held reason, so they add nothing to
    // the items or the byte totals.
    for (const char *name : {"marketplaces", "bundled-marketplaces", "x.lock"})
        EXPECT_FALSE(itemAt(result, fixture / (std::string(".codex/.tmp/") + name))) << name;
    const AIToolItem *file = itemAt(result, fixture / ".cache/opencode");
    ASSERT_TRUE(file);
    // OpenCode is running too, yet the reason given is the wrong shape: that is reported ahead of
    // the tool being in use.
    EXPECT_EQ(file->heldReason, "A cache source must be a complete directory.");
    // A linked cache folder gives no item, but it must leave an issue; otherwise the skipped data
    // would look absent.
    EXPECT_FALSE(itemAt(result, fixture / ".cache/cursor-agent"));
    EXPECT_NE(std::ranges::find(result.issues, fixture / ".cache/cursor-agent", &ScanIssue::path), result.issues.end());
    const AIToolItem *worktree = itemAt(result, fixture / ".codex/worktrees/feature-y");
    ASSERT_TRUE(worktree);
    EXPECT_EQ(worktree->heldReason, "In use by Codex; quit it and rescan.");
    EXPECT_EQ(worktree->title, "Codex worktree \u00B7 feature-y");
    EXPECT_EQ(runs, 0); // no git for a running tool's worktree

    // Safe items first, then review, each by path; one footprint per tool, by title.
    for (std::size_t i = 1; i < result.items.size(); ++i) {
        const auto &before = result.items[i - 1];
        const auto &after = result.items[i];
        // The comparison within a band is strict, so the same path listed twice in one band fails
        // here as well as a wrong order.
        EXPECT_TRUE(
            band(before.kind) < band(after.kind) || (band(before.kind) == band(after.kind) && before.url < after.url));
    }
    std::vector<std::string_view> titles;
    for (const AIToolFootprint &footprint : result.tools)
        titles.push_back(title(footprint.toolID));
    EXPECT_EQ(titles, (std::vector<std::string_view> {"Codex", "OpenCode"}));
    std::int64_t codexBytes = 0;
    // Held items count towards the footprint: the cache and the worktree are both held, and their
    // bytes are in the sum.
    for (const AIToolItem &item : result.items)
        codexBytes += item.toolID == AIToolID::codex ? item.bytes : 0;
    EXPECT_EQ(result.tools[0].bytes, codexBytes);
}

TEST(AIToolScanner, ALinkedToolFolderIsReportedNotTakenForAbsent)
{
    QV_NEEDS_AI_ACCOUNT();
    struct Case {
        const char *linked; // a folder on the way, made a link as dotfile managers do
        const char *candidate;
    };
    const Case cases[] = {{".codex", ".codex/cache"}, {".cache", ".cache/opencode"}, {".claude", ".claude/telemetry"}};
    for (const Case &c : cases) {
        const AIToolFixture fixture;
        const std::string target = std::string("dotfiles/") + c.linked;
        // Creates the real data behind the link. For ".codex" and ".codex/cache" the substring
        // starts at 6 + 1 = 7, which leaves "cache" and makes "dotfiles/.codex/cache".
        fixture.makeFolder(target + "/" + std::string(c.candidate).substr(std::strlen(c.linked) + 1));
        fixture.makeSymlink(fixture / target, c.linked);
        const Scan done = scan(fixture.configuration(), fixtureEnvironment());
        ASSERT_TRUE(done.result) << done.result.error().sentence;
        EXPECT_FALSE(itemAt(*done.result, fixture / c.candidate)) << c.linked;
        // The issue names the candidate, not the link above it, so the reader sees which data was
        // left uninspected.
        const auto issue = std::ranges::find(done.result->issues, fixture / c.candidate, &ScanIssue::path);
        ASSERT_NE(issue, done.result->issues.end()) << c.linked;
        EXPECT_EQ(issue->message, "Cannot pin an AI parent without following links.");
    }
}

TEST(AIToolScanner, AFileDatedPastTheClocksEndIsRecentNotOld)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolFixture fixture;
    fixture.makeFolder(".codex/.tmp/future");
    // A signed 64-bit count of nanoseconds ends near 9.22 billion seconds, in 2262, so 11 billion
    // seconds lies beyond it.
    const timespec year2318[2] = {{11'000'000'000, 5}, {11'000'000'000, 5}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (fixture / ".codex/.tmp/future").c_str(), year2318, AT_SYMLINK_NOFOLLOW), 0);
    const Scan done = scan(fixture.configuration(), fixtureEnvironment());
    ASSERT_TRUE(done.result) << done.result.error().sentence;
    const AIToolItem *item = itemAt(*done.result, fixture / ".codex/.tmp/future");
    ASSERT_TRUE(item);
    // The time must stop at the maximum. Wrapped round 64 bits, it would come out near minus 7.45
    // billion seconds, in the 1730s, and the folder would pass for very old and be offered.
    EXPECT_EQ(item->modifiedAt, Date::max());
    EXPECT_EQ(item->heldReason, "The temporary Codex data is recent.");
}

TEST(AIToolScanner, AnIncompleteInventoryHoldsEverything)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolFixture fixture;
    fixture.makeFolder(".cache/opencode");
    AIToolEnvironment environment = fixtureEnvironment();
    // The inventory fails, but the scan must go on: with no knowledge of what runs, it lists data
    // and holds it.
    environment.activity = [](std::stop_token) -> AIToolResult<AIToolActivity> {
        return std::unexpected(AIToolError::refused("The current-account AI process inventory was incomplete."));
    };
    const Scan done = scan(fixture.configuration(), environment);
    ASSERT_TRUE(done.result);
    ASSERT_FALSE(done.result->issues.empty());
    // The inventory's own sentence is passed on as the first issue, filed against the home folder
    // since it concerns no single path.
    EXPECT_EQ(done.result->issues[0],
        (ScanIssue {fixture.home(), "The current-account AI process inventory was incomplete."}));
    ASSERT_EQ(done.result->items.size(), 1u);
    EXPECT_EQ(done.result->items[0].heldReason, "AI process inspection is incomplete; data is kept.");
}

TEST(AIToolScanner, TheTotalBudgetEndsTheScanInTheCachesAndAUnitLater)
{
    QV_NEEDS_AI_ACCOUNT();
    const std::string limit = "AI discovery limit reached; uninspected data is kept.";
    // In an empty home a cache row costs one unit. Budget 0 fails before the first report; budget
    // 1 allows one report and fails at the second row. Hence the report count equals the budget.
    for (const std::int64_t budget : {0, 1}) {
        const AIToolFixture fixture;
        auto configuration = fixture.configuration();
        configuration.maximumTotalEntries = budget;
        const Scan done = scan(configuration, fixtureEnvironment());
        ASSERT_FALSE(done.result) << budget;
        EXPECT_EQ(done.result.error().sentence, limit);
        EXPECT_EQ(done.progress.size(), static_cast<std::size_t>(budget));
    }

    const AIToolFixture fixture;
    fixture.makeFolder(".codex/.tmp/a");
    fixture.makeFolder(".codex/.tmp/b");
    fixture.makeFolder(".config/Claude/Partitions/p1");
    fixture.makeFolder(".config/Claude/Partitions/.hidden");
    auto configuration = fixture.configuration();
    // Enough for the cache rows plus one. The spare unit pays for one of the two folders in
    // .codex/.tmp, and the later places find nothing left.
    configuration.maximumTotalEntries = static_cast<std::int64_t>(AIToolCatalog::caches(configuration.places()).size()) + 1;
    const Scan done = scan(configuration, fixtureEnvironment(), AIToolRetention({{AIToolID::claudeCode, 1}}));
    ASSERT_TRUE(done.result) << done.result.error().sentence;
    // Just the count is checked, because a directory listing may return a or b first.
    EXPECT_EQ(done.result->items.size(), 1u);
    // Past the caches, a spent budget is no longer an error: the scan succeeds and records one
    // issue per place it could not finish. These issues carry paths relative to home, unlike those
    // for linked folders.
    EXPECT_EQ(done.result->issues,
        (std::vector<ScanIssue> {{".codex/.tmp", limit}, {".config/Claude/Partitions", limit},
            {".claude/projects", "Personal-history discovery limit reached; uninspected chats are kept."},
            {".config/chat-history/claude-code",
                "Personal-history discovery limit reached; uninspected chats are kept."}}));
}

TEST(AIToolScanner, ChatHistoryIsWalkedFourLevelsDeepForToolsWithARetention)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolFixture fixture;
    // Below .claude/projects, a, b and c are levels one to three and this file is level four, the
    // deepest one walked. The next file sits under d at level five and must not be found.
    fixture.writeFile(".claude/projects/a/b/c/" + claudeChat + ".jsonl");
    fixture.writeFile(".claude/projects/a/b/c/d/" + claudeChat + ".jsonl");
    fixture.writeFile(".claude/projects/a/notes.JSONL");
    fixture.writeFile(".claude/projects/a/.hidden.jsonl");
    // A link to a chat that is itself listed. It must neither appear as a second item nor raise an
    // issue.
    fixture.makeSymlink(fixture / (".claude/projects/a/b/c/" + claudeChat + ".jsonl"), ".claude/projects/a/link.jsonl");
    fixture.writeFile(".pi/agent/sessions/s.jsonl"); // no retention for Pi

    const Scan done = scan(fixture.configuration(), fixtureEnvironment(), AIToolRetention({{AIToolID::claudeCode, 1}}));
    ASSERT_TRUE(done.result) << done.result.error().sentence;
    ASSERT_EQ(done.result->items.size(), 1u);
    const AIToolItem &item = done.result->items[0];
    EXPECT_EQ(item.url, fixture / (".claude/projects/a/b/c/" + claudeChat + ".jsonl"));
    EXPECT_EQ(item.kind, AIToolKind::session);
    EXPECT_EQ(item.title, "Claude Code \u00B7 " + claudeChat);
    EXPECT_EQ(item.ruleID, "history:.claude/projects");
    // A chat's snapshot must include a digest of its contents.
    EXPECT_TRUE(item.snapshot && item.snapshot->sha256);
    EXPECT_EQ(item.heldReason, std::nullopt);
    EXPECT_TRUE(done.result->issues.empty());
    EXPECT_EQ(std::ranges::count(done.progress, std::string("Chats"), &AIToolProgress::phase), 1);

    // The walk's own limit: every counted name costs one, whatever it is.
    auto small = fixture.configuration();
    // The largest listing, in a, holds four names: b, notes.JSONL, .hidden.jsonl and link.jsonl.
    // Down to level four the tree holds 1 + 4 + 1 + 2 = 8, so the walk runs out although no single
    // listing does.
    small.maximumEntries = 4; // room for each listing, not for the whole walk
    const Scan limited = scan(small, fixtureEnvironment(), AIToolRetention({{AIToolID::claudeCode, 1}}));
    ASSERT_TRUE(limited.result);
    // The sentence is shorter than the one for the total budget, which tells the two limits apart.
    // The scan itself still succeeds.
    EXPECT_EQ(limited.result->issues,
        (std::vector<ScanIssue> {{".claude/projects", "Personal-history discovery limit reached."}}));
}

TEST(AIToolScanner, CancellationAndMismatchedEnvironmentsEndTheScan)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolFixture fixture;
    std::stop_source stop;
    AIToolScanner scanner {fixture.configuration(), fixtureEnvironment()};
    const auto cancelled = scanner.scan(
        {},
        [&](const AIToolProgress &progress) {
            // The stop is asked for from inside a progress report, so the scan has to look at its
            // token again after it has started. What it found so far is dropped for a cancelled
            // error.
            if (progress.inspected == 3)
                stop.request_stop();
        },
        stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancelled());

    // A fixture configuration with the production environment would run real commands against a
    // test home, so both entry points refuse the pair, each with its own sentence.
    const AIToolScanner mixed {fixture.configuration(), AIToolEnvironment::production()};
    EXPECT_EQ(mixed.scan({}, {}).error().sentence,
        "AI fixtures require explicit contained activity and command dependencies.");
    AIToolItem item;
    item.url = fixture / ".codex/cache";
    EXPECT_EQ(mixed.recheck(item, {}).error().sentence, "AI execution dependencies belong to another environment.");
}

TEST(AIToolScanner, ARecheckDerivesTheSameItemAgain)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolFixture fixture;
    fixture.makeFolder(".codex/cache");
    fixture.writeFile(".codex/cache/blob", std::string(5000, 'x'));
    const AIToolScanner scanner {fixture.configuration(), fixtureEnvironment()};
    const auto result = scanner.scan({}, {});
    ASSERT_TRUE(result);
    ASSERT_EQ(result->items.size(), 1u);
    // Equal as a whole, not just in path: the recheck must succeed and give back the same title,
    // reason, bytes and snapshot.
    EXPECT_EQ(scanner.recheck(result->items[0], {}), result->items[0]);
    fixture.writeFile(".codex/cache/blob", "changed");
    // The blob shrinks from 5000 bytes to 7. The recheck still returns an item, and the differing
    // snapshot is what shows the change.
    EXPECT_NE(scanner.recheck(result->items[0], {})->snapshot, result->items[0].snapshot);
}

// The application's wiring: the process reader over a /proc tree and the production runner.
TEST(AIToolScanner, AScanWithTheProductionRunnerAndProcessReader)
{
    QV_NEEDS_AI_ACCOUNT();
    const AIToolGitFixture fixture;
    fixture.makeFolder(".cursor/projects/p/agent-transcripts");
    TemporaryFolder proc;
    proc.makeFolder("42", 0755);
    // The 22nd field, 555, is the start time in the kernel's stat layout; the fields before it
    // must stay in number and order for it to be read as such.
    proc.writeFile("42/stat", "42 (cursor) S 1 1 1 0 -1 0 1 0 0 0 3 4 0 0 20 0 1 0 555 0 0\n", 0644);
    proc.writeFile("42/status", "Uid:\t" + std::to_string(::getuid()) + "\n", 0644);
    // The length is given because the text ends in a NUL: 18 characters plus the terminator make
    // 19. Built from the literal alone, the string would lose that NUL.
    proc.writeFile("42/cmdline", std::string("/opt/Cursor/cursor\0", 19), 0644);

    AIToolEnvironment environment = fixtureEnvironment();
    // The folder's path is copied into the lambda, and the process table is built afresh on each
    // call.
    environment.activity = [root = proc.path()](std::stop_token stop) {
        return AIToolActivityReader::read(
            ProcessTable(root), ::getuid(), [](pid_t) { return true; }, stop);
    };
    environment.run = &AIToolProcess::run;
    const Scan done = scan(fixture.configuration(), environment, AIToolRetention({{AIToolID::cursor, 1}}));
    ASSERT_TRUE(done.result) << done.result.error().sentence;
    const AIToolItem *worktree = itemAt(*done.result, fixture.worktree());
    ASSERT_TRUE(worktree);
    // Some machines do not let bwrap create namespaces, and that shows up as a held reason. It
    // says nothing about the scanner, so the test is skipped; any other reason fails below.
    if (worktree->heldReason && worktree->heldReason->find("bwrap:") != std::string::npos)
        GTEST_SKIP() << "the sandbox cannot create its namespaces here: " << *worktree->heldReason;
    EXPECT_EQ(worktree->heldReason, std::nullopt);
    EXPECT_TRUE(done.result->issues.empty());
}

} // namespace
} // namespace quarnvel::test
