/*
 * Drives AIToolRemoval from scan to receipts on a temporary home: entries are laid out and aged, a
 * scan lists them, makePlan turns chosen ids into a plan, and execute uses up that plan and
 * returns a receipt for each item it reached. A plan has to be executed by the engine that issued
 * it, and a second attempt is refused. The clock, the running-tool inventory and a gate are shared
 * with the engine through pointers, so a test can change them after the engine is built. Both
 * makePlan and execute read the inventory, which makes the moment of such a change matter.
 */
#include "aitools/engine/AIToolRemoval.h"

#include "AIToolCaptureFixture.h"
#include "AIToolCodexDeletionFixture.h"
#include "aitools/engine/AIToolActivityReader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <thread>

namespace quarnvel::test {
namespace {

using namespace std::chrono_literals;

// Shared by several refusals: an empty selection, more than 1,000 ids, a scan from another
// namespace, and a plan asked for while another one is executing.
const std::string notCurrent = "Review a nonempty current AI selection before cleaning.";
const std::string notIssued = "This AI plan was not issued here, was dismissed, or was already consumed.";
const std::string moved = "Moved to Trash. Recover files puts it back until you empty the Trash.";
const std::string chat = "0199a3b4-5c6d-7e8f-9a0b-1c2d3e4f5a6b";

// GTEST_SKIP returns from the function it stands in, so this must be used directly in a test body;
// inside a helper it would leave the helper and let the test go on. The do-while makes it a single
// statement that takes a semicolon.
#define QV_NEEDS_AI_ACCOUNT()                                                                                          \
    do {                                                                                                               \
        if (::getuid() == 0)                                                                                           \
            GTEST_SKIP() << "AI cleanup runs only for an unprivileged account";                                        \
    } while (false)

// A fixture home of old Codex temp folders and caches, scanned as the user would have seen it,
// with a clock and a running-tool inventory the test moves.
class AIToolRemovalTest : public ::testing::Test, public AIToolCodexDeletionFixture {
protected:
    // Ageing comes last because creating the data file would refresh the folder's modification
    // time.
    void temp(const std::string &name) const
    {
        makeFolder(".codex/.tmp/" + name);
        writeFile(".codex/.tmp/" + name + "/data");
        age(".codex/.tmp/" + name, std::chrono::days(30));
    }
    [[nodiscard]] std::string tempPath(const std::string &name) const { return *this / (".codex/.tmp/" + name); }
    // Temp entries and cache folders share this id form, so the same helper serves .codex/.tmp/a
    // and .codex/cache.
    static std::string idOf(const std::string &path) { return "cache:" + path; }

    [[nodiscard]] AIToolConfiguration clocked() const
    {
        AIToolConfiguration clocked = configuration();
        // The closure holds the shared offset and not its present value, so an engine that already
        // exists sees later calls to advance.
        clocked.now = [clock = m_clock] { return fixtureNow + clock->load(); };
        clocked.maximumEntries = 2000; // a listing of 1,001 temp entries
        return clocked;
    }
    [[nodiscard]] AIToolEnvironment live() const
    {
        AIToolEnvironment live = environment();
        live.activity = [activity = m_activity, gate = m_gate](std::stop_token) -> AIToolResult<AIToolActivity> {
            // The hook runs before the mutex is taken, since it may call running(), which locks
            // the same non-recursive mutex. It also means that a change made by the hook is
            // already seen by the reading that triggered it.
            if (auto wait = gate->load())
                (*wait)();
            std::lock_guard guard(activity->mutex);
            return activity->value;
        };
        return live;
    }
    // Replaces the whole inventory: first the running tools, then the reasons why it is
    // incomplete. An empty value stands for a complete inventory with nothing running.
    void running(AIToolActivity activity) const
    {
        std::lock_guard guard(m_activity->mutex);
        m_activity->value = std::move(activity);
    }
    // Adds to the present offset, so steps accumulate until a test stores zero, and a negative
    // step turns the clock back. Load and store are separate operations, so calls must not
    // overlap.
    void advance(std::chrono::nanoseconds by) const { m_clock->store(m_clock->load() + by); }

    [[nodiscard]] AIToolScanResult scan() const
    {
        auto result = AIToolScanner {clocked(), live()}.scan(retention(), {});
        // ASSERT macros need a function returning void, so a failed scan is recorded here and an
        // empty result is handed back; callers notice when their plan is refused or their item
        // count is wrong.
        EXPECT_TRUE(result) << (result ? "" : result.error().sentence);
        return result.value_or(AIToolScanResult {});
    }
    // Each call gives a new engine that has issued no plan yet, while the clock, inventory and
    // gate stay common to all of them.
    [[nodiscard]] AIToolRemoval engine(AIToolTrashCapture::AfterCapture hook = {}) const
    {
        return AIToolRemoval(clocked(), live(), std::move(hook));
    }

    struct Activity {
        std::mutex mutex;
        AIToolActivity value;
    };
    // Held by pointer so that copies of the closures in the engine refer to the same state, and so
    // that the const helpers above can still change it.
    std::shared_ptr<Activity> m_activity = std::make_shared<Activity>();
    std::shared_ptr<std::atomic<std::chrono::nanoseconds>> m_clock
        = std::make_shared<std::atomic<std::chrono::nanoseconds>>(std::chrono::nanoseconds {0});
    // Null means no hook. The pointer does not own the function, so a test must keep its function
    // alive for as long as a reading may still be inside it.
    std::shared_ptr<std::atomic<std::function<void()> *>> m_gate
        = std::make_shared<std::atomic<std::function<void()> *>>(nullptr);
};

TEST_F(AIToolRemovalTest, ASelectionMustBeANonemptyBoundedPartOfThisScan)
{
    QV_NEEDS_AI_ACCOUNT();
    for (int i = 0; i < 1001; ++i)
        temp("t" + std::to_string(i));
    const AIToolScanResult result = scan();
    ASSERT_EQ(result.items.size(), 1001u);
    std::set<std::string> all;
    for (const AIToolItem &item : result.items)
        all.insert(item.id);
    std::set<std::string> thousand = all;
    // One id fewer than the 1,001 found gives exactly the largest selection that is accepted.
    thousand.erase(thousand.begin());
    AIToolScanResult foreign = result;
    // The items stay the same and just the identity differs, so the refusal can come from nothing
    // but the namespace.
    foreign.namespaceIdentity += "x";

    struct Case {
        const char *name;
        const AIToolScanResult &result;
        std::set<std::string> ids;
        std::optional<std::string> refusal;
    };
    const Case cases[] = {
        {"no id", result, {}, notCurrent},
        {"1,001 ids", result, all, notCurrent},
        {"foreign namespace", foreign, {result.items[0].id}, notCurrent},
        {"id of another scan", result, {idOf(tempPath("elsewhere"))}, "The selection is not part of this AI scan."},
        {"1,000 ids", result, thousand, std::nullopt},
    };
    AIToolRemoval removal = engine();
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        const auto plan = removal.makePlan(test.result, test.ids);
        if (test.refusal) {
            EXPECT_EQ(errorOf(plan), AIToolError::refused(*test.refusal));
        } else {
            ASSERT_TRUE(plan) << plan.error().sentence;
            EXPECT_EQ(plan->items.size(), 1000u);
            // The ids arrive in a set, but the plan is ordered by path; the receipts of a run
            // follow that order.
            EXPECT_TRUE(std::ranges::is_sorted(plan->items, {}, &AIToolItem::url));
            EXPECT_EQ(plan->createdAt, fixtureNow);
        }
    }
}

TEST_F(AIToolRemovalTest, OverlappingSelectionsAreRefusedButSiblingPrefixesAreNot)
{
    QV_NEEDS_AI_ACCOUNT();
    temp("a");
    temp("a-b");
    AIToolScanResult result = scan();
    ASSERT_EQ(result.items.size(), 2u);
    // The scan lists whole temp entries, so the nested item is made by hand. Its url and id are
    // changed together because the id is built from the path.
    AIToolItem inner = result.items[0];
    inner.url = tempPath("a/data");
    inner.id = idOf(inner.url);
    result.items.push_back(inner);

    AIToolRemoval removal = engine();
    // The name a-b begins with a but does not lie inside it, so overlap has to be judged by whole
    // path components; a/data below does lie inside a.
    EXPECT_TRUE(removal.makePlan(result, {idOf(tempPath("a")), idOf(tempPath("a-b"))}));
    EXPECT_EQ(errorOf(removal.makePlan(result, {idOf(tempPath("a")), inner.id})),
        AIToolError::refused("Overlapping AI selections cannot be cleaned together."));
}

TEST_F(AIToolRemovalTest, APlanRunsOnceOnlyWhileItIsTheCurrentUnexpiredOne)
{
    QV_NEEDS_AI_ACCOUNT();
    temp("a");
    temp("b");
    const AIToolScanResult result = scan();
    const std::set<std::string> ids {idOf(tempPath("a")), idOf(tempPath("b"))};
    const AIToolError expired = AIToolError::refused("This AI review expired. Scan again.");

    struct Case {
        const char *name;
        std::function<AIToolPlan(AIToolRemoval &, const AIToolPlan &)> between; // returns the plan to execute
        std::optional<AIToolError> refusal;
    };
    const Case cases[] = {
        {"superseded",
            [&](AIToolRemoval &removal, const AIToolPlan &plan) {
                // Issuing a second plan withdraws the first, even for the same selection.
                EXPECT_TRUE(removal.makePlan(result, ids));
                return plan;
            },
            AIToolError::refused(notIssued)},
        {"dismissed",
            [](AIToolRemoval &removal, const AIToolPlan &plan) {
                removal.discardPlan(plan.id);
                return plan;
            },
            AIToolError::refused(notIssued)},
        {"reordered",
            [](AIToolRemoval &, AIToolPlan plan) {
                // The id is still valid here, so the refusal shows that the contents are compared
                // too. The lambda takes its plan by value, leaving the original unchanged for the
                // second attempt below, which is refused as well: a failed attempt also uses up
                // the plan.
                std::ranges::reverse(plan.items);
                return plan;
            },
            AIToolError::refused(notIssued)},
        {"600 s old",
            [this](AIToolRemoval &, const AIToolPlan &plan) {
                // The limit is inclusive: an age of exactly 600 s still runs, and one millisecond
                // more is refused in the next case.
                advance(600s);
                return plan;
            },
            std::nullopt},
        {"600.001 s old",
            [this](AIToolRemoval &, const AIToolPlan &plan) {
                advance(600'001ms);
                return plan;
            },
            expired},
        {"dated 61 s ahead",
            [this](AIToolRemoval &, const AIToolPlan &plan) {
                // Turning the clock back leaves the plan dated in the future, which is refused
                // like one that is too old.
                advance(-61s);
                return plan;
            },
            expired},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.name);
        // Steps from the previous case would otherwise add up; the reset precedes makePlan so that
        // each plan is dated at offset zero.
        m_clock->store(std::chrono::nanoseconds {0});
        AIToolRemoval removal = engine();
        const auto plan = removal.makePlan(result, ids);
        ASSERT_TRUE(plan) << plan.error().sentence;
        const AIToolPlan executed = test.between(removal, *plan);
        // Nothing is touched: the capture would only start after this check.
        running({{}, {"The process inventory is incomplete."}});
        const auto run = removal.execute(executed);
        if (test.refusal) {
            EXPECT_EQ(errorOf(run), *test.refusal);
        } else {
            // An accepted run still moves nothing, because the incomplete inventory keeps both
            // items. The folders therefore remain for the cases that follow, which all reuse one
            // scan.
            ASSERT_TRUE(run) << run.error().sentence;
            EXPECT_EQ(run->receipts.size(), 2u);
            for (const AIToolReceipt &receipt : run->receipts)
                EXPECT_EQ(receipt.message, "AI process inspection is incomplete; data is kept.");
        }
        // Whatever happened, the plan is gone.
        EXPECT_EQ(errorOf(removal.execute(*plan)), AIToolError::refused(notIssued));
        // The next case calls makePlan, which reads the inventory too, so the incomplete state
        // must not carry over.
        running({});
    }
}

TEST_F(AIToolRemovalTest, EachItemIsDerivedAgainAndEndsInAReceiptInPlanOrder)
{
    QV_NEEDS_AI_ACCOUNT();
    for (const char *name : {"a", "b", "c", "d"})
        temp(name);
    threads({chat});
    const AIToolScanResult result = scan();
    std::set<std::string> ids {"codexSession:" + chat};
    for (const char *name : {"a", "b", "c", "d"})
        ids.insert(idOf(tempPath(name)));

    AIToolRemoval removal = engine();
    const auto plan = removal.makePlan(result, ids);
    ASSERT_TRUE(plan) << plan.error().sentence;
    ::rename(tempPath("b").c_str(), (*this / "gone").c_str()); // vanished
    // Added after the plan was made, so the item derived again during the run no longer matches
    // the planned one.
    writeFile(".codex/.tmp/c/added"); // changed

    std::vector<AIToolReceipt> heard;
    const auto run = removal.execute(*plan, [&](const AIToolReceipt &receipt) { heard.push_back(receipt); });
    ASSERT_TRUE(run) << run.error().sentence;
    EXPECT_FALSE(run->cancelled);
    // The callback hears the same receipts in the same order as the final result, including those
    // of items that were kept.
    EXPECT_EQ(heard, run->receipts);
    ASSERT_EQ(run->receipts.size(), 5u);
    std::vector<std::pair<std::string, AIToolReceiptStatus>> outcomes;
    for (const AIToolReceipt &receipt : run->receipts)
        outcomes.emplace_back(receipt.source, receipt.status);
    // The search cannot miss: makePlan refuses ids that are not in the scan, and it accepted this
    // one.
    const AIToolItem &session = *std::ranges::find(result.items, "codexSession:" + chat, &AIToolItem::id);
    using enum AIToolReceiptStatus;
    // A kept item does not stop the run, as d is still moved after b and c. The session ends as
    // completed and not as movedToTrash.
    EXPECT_EQ(outcomes,
        (std::vector<std::pair<std::string, AIToolReceiptStatus>> {{tempPath("a"), movedToTrash}, {tempPath("b"), kept},
            {tempPath("c"), kept}, {tempPath("d"), movedToTrash}, {session.url, completed}}));
    EXPECT_EQ(run->receipts[2].message, "The AI item changed since review.");
    EXPECT_EQ(run->receipts[2].destination, std::nullopt);
    EXPECT_TRUE(AIToolCaptureFixture::exists(tempPath("c/added")));
    EXPECT_FALSE(AIToolCaptureFixture::exists(tempPath("a")));
}

// One reading of the running tools per item serves both its re-derivation and the check
// before acting; an inventory that turns incomplete during the run holds every later item.
TEST_F(AIToolRemovalTest, EachItemReadsTheRunningToolsOnceAndLaterReadingsHoldLaterItems)
{
    QV_NEEDS_AI_ACCOUNT();
    for (const char *name : {"a", "b", "c"})
        temp(name);
    const AIToolScanResult result = scan();
    AIToolRemoval removal = engine();
    const auto plan = removal.makePlan(result, {idOf(tempPath("a")), idOf(tempPath("b")), idOf(tempPath("c"))});
    ASSERT_TRUE(plan) << plan.error().sentence;

    int readings = 0;
    std::function<void()> count = [&] {
        // The second reading belongs to b. The hook changes the inventory before that reading
        // copies it, so b is already held and c after it, while a was moved on the first reading.
        if (++readings == 2)
            running({{}, {"A live process could not be attributed to an account."}});
    };
    // Set after makePlan, whose own readings would otherwise be counted; three items then give
    // exactly three.
    m_gate->store(&count);
    const auto run = removal.execute(*plan);
    m_gate->store(nullptr);
    ASSERT_TRUE(run) << run.error().sentence;
    EXPECT_EQ(readings, 3);
    std::vector<std::pair<AIToolReceiptStatus, std::string>> outcomes;
    for (const AIToolReceipt &receipt : run->receipts)
        outcomes.emplace_back(receipt.status, receipt.message);
    const std::string incomplete = "AI process inspection is incomplete; data is kept.";
    using enum AIToolReceiptStatus;
    EXPECT_EQ(outcomes,
        (std::vector<std::pair<AIToolReceiptStatus, std::string>> {
            {movedToTrash, moved}, {kept, incomplete}, {kept, incomplete}}));
    EXPECT_TRUE(AIToolCaptureFixture::exists(tempPath("b")));
}

TEST_F(AIToolRemovalTest, CancellationEndsTheRunWithoutReceiptsForTheRest)
{
    QV_NEEDS_AI_ACCOUNT();
    for (const char *name : {"a", "b", "c"})
        temp(name);
    const AIToolScanResult result = scan();
    const std::set<std::string> ids {idOf(tempPath("a")), idOf(tempPath("b")), idOf(tempPath("c"))};
    // With 0 the stop is requested before the run, so nothing is touched and the callback is not
    // reached. With 1 the first receipt requests it, so a is moved and b and c stay without
    // receipts.
    for (const std::size_t cancelAfter : {0u, 1u}) {
        SCOPED_TRACE(cancelAfter);
        AIToolRemoval removal = engine();
        // Scanned afresh in each pass; the pass with 0 has to come first, since it leaves all
        // three folders for the other.
        const auto plan = removal.makePlan(scan(), ids);
        ASSERT_TRUE(plan) << plan.error().sentence;
        std::stop_source stop;
        if (cancelAfter == 0)
            stop.request_stop();
        const auto run = removal.execute(
            *plan, [&](const AIToolReceipt &) { stop.request_stop(); }, stop.get_token());
        ASSERT_TRUE(run) << run.error().sentence;
        EXPECT_TRUE(run->cancelled);
        EXPECT_EQ(run->receipts.size(), cancelAfter);
    }
    EXPECT_FALSE(AIToolCaptureFixture::exists(tempPath("a")));
    EXPECT_TRUE(AIToolCaptureFixture::exists(tempPath("b")));
    (void)result;
}

TEST_F(AIToolRemovalTest, ADiscardIsServedWhileAnExecutionWaitsOnASlowItem)
{
    QV_NEEDS_AI_ACCOUNT();
    temp("a");
    const AIToolScanResult result = scan();
    AIToolRemoval removal = engine();
    const auto plan = removal.makePlan(result, {idOf(tempPath("a"))});
    ASSERT_TRUE(plan);

    std::latch entered(1);
    std::latch release(1);
    // Blocks the worker inside its inventory reading, which keeps the execution under way until
    // the test counts release down.
    std::function<void()> slow = [&] {
        entered.count_down();
        release.wait();
    };
    m_gate->store(&slow);
    // Declared after the latches and the hook, so it is destroyed first and joins before they go
    // away.
    std::jthread worker([&] {
        const auto run = removal.execute(*plan);
        // Discarding the plan does not interrupt an execution that has begun; the item still gets
        // its receipt.
        EXPECT_TRUE(run && run->receipts.size() == 1);
    });
    entered.wait();
    // The worker has already loaded the hook and stays in it. Left in place, the hook would also
    // catch a reading on this thread, which would then wait for a release that it alone can give.
    m_gate->store(nullptr);
    removal.discardPlan(plan->id); // returns while the item waits
    EXPECT_EQ(errorOf(removal.execute(*plan)), AIToolError::refused(notIssued));
    // The same selection was accepted before the run, so it is the execution under way that
    // refuses it now.
    EXPECT_EQ(errorOf(removal.makePlan(result, {idOf(tempPath("a"))})), AIToolError::refused(notCurrent));
    // Must follow the checks above, which need the item still waiting, and must come before the
    // scope ends, where the worker is joined.
    release.count_down();
}

TEST_F(AIToolRemovalTest, WhileCodexRunsOnlyItsTempEntriesProceed)
{
    QV_NEEDS_AI_ACCOUNT();
    temp("a");
    for (const char *cache : {".codex/cache", ".claude/telemetry"}) {
        makeFolder(cache);
        writeFile(std::string(cache) + "/blob");
    }
    const AIToolScanResult result = scan();
    const std::set<std::string> ids {
        idOf(tempPath("a")), idOf(*this / ".codex/cache"), idOf(*this / ".claude/telemetry")};
    AIToolRemoval removal = engine();
    const auto plan = removal.makePlan(result, ids);
    ASSERT_TRUE(plan) << plan.error().sentence;
    // Set after planning, so the run's own reading decides: Codex's cache is held, its temp entry
    // is exempt, and the Claude cache belongs to a tool that is not running.
    running({{AIToolID::codex}, {}});
    const auto run = removal.execute(*plan);
    ASSERT_TRUE(run) << run.error().sentence;
    std::map<std::string, AIToolReceiptStatus> statuses;
    for (const AIToolReceipt &receipt : run->receipts)
        statuses[receipt.source] = receipt.status;
    using enum AIToolReceiptStatus;
    EXPECT_EQ(statuses,
        (std::map<std::string, AIToolReceiptStatus> {{tempPath("a"), movedToTrash}, {*this / ".codex/cache", kept},
            {*this / ".claude/telemetry", movedToTrash}}));
}

// A reading for an item may leave out what cannot keep it: the tools only an application's
// identity marks, unless the item's own tool is one of them.
TEST_F(AIToolRemovalTest, EachReadingOfTheRunningToolsAsksAboutTheItemsOwnToolAlone)
{
    QV_NEEDS_AI_ACCOUNT();
    temp("a");
    for (const char *cache : {".codex/cache", ".claude/telemetry"}) {
        makeFolder(cache);
        writeFile(std::string(cache) + "/blob");
    }
    const AIToolScanResult result = scan();
    const std::set<std::string> ids {
        idOf(tempPath("a")), idOf(*this / ".codex/cache"), idOf(*this / ".claude/telemetry")};
    std::vector<std::optional<std::set<AIToolID>>> asked;
    // Sampled from inside the reading, because the value is in force just for its duration; the
    // check after the run finds nullopt again.
    std::function<void()> record = [&] { asked.push_back(AIToolActivityReader::decidingTools()); };
    m_gate->store(&record);
    AIToolRemoval removal = engine();
    const auto plan = removal.makePlan(result, ids);
    ASSERT_TRUE(plan) << plan.error().sentence;
    const auto run = removal.execute(*plan);
    m_gate->store(nullptr);
    ASSERT_TRUE(run) << run.error().sentence;
    EXPECT_EQ(AIToolActivityReader::decidingTools(), std::nullopt);
    // Plan order, once for the plan and once for the run: Claude's cache, the exempt Codex temp
    // entry, Codex's cache.
    using enum AIToolID;
    // Paths sort .claude before .codex, and .codex/.tmp before .codex/cache because a dot sorts
    // below c. The empty braces belong to the temp entry, which no running tool can hold.
    const std::vector<std::optional<std::set<AIToolID>>> each {{{claudeCode}}, {{}}, {{codex}}};
    std::vector<std::optional<std::set<AIToolID>>> expected = each;
    expected.insert(expected.end(), each.begin(), each.end());
    EXPECT_EQ(asked, expected);
    EXPECT_FALSE(AIToolActivityReader::identityMarks({claudeCode}));
    // One marked tool in the set is enough: claudeCode alone gives false, and adding codex turns
    // the answer to true.
    EXPECT_TRUE(AIToolActivityReader::identityMarks({claudeCode, codex}));
}

TEST_F(AIToolRemovalTest, FixtureHooksAndDependenciesNeverMeetRealData)
{
    QV_NEEDS_AI_ACCOUNT();
    temp("a");
    const AIToolScanResult result = scan();
    AIToolEnvironment production = live();
    // Clearing the flag makes the environment claim to be live while the configuration still names
    // a fixture, and that mismatch is refused when the plan is made, before any run.
    production.isFixture = false;
    AIToolRemoval removal(clocked(), production);
    EXPECT_EQ(errorOf(removal.makePlan(result, {idOf(tempPath("a"))})),
        AIToolError::refused("AI fixture dependencies cannot be used against real data."));
}

} // namespace
} // namespace quarnvel::test
