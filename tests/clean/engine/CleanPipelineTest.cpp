/*
 * These tests take Clean items through scan, plan and removal, with files in a test home on one
 * side and a scripted System Data side on the other. A scan puts the home items first and the
 * system items after them, makePlan turns chosen ids into a plan, and remove streams a receipt per
 * item and returns the receipts together. Each step needs the result of the one before, and a plan
 * is checked against the scan it came from. FakeSystem is shared by the steps of a test, so
 * changing its fields between calls changes what the next step meets.
 */
#include "CleanHomeFixture.h"
#include "clean/engine/CleanPipelineDomain.h"
#include "clean/engine/CleanRemovalPipeline.h"
#include "clean/engine/CleanScanPipeline.h"
#include "platform/fs/NoFollowFS.h"
#include "support/FileChecks.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using Status = CleanRemovalStatus;

// The id takes the prefix "systemData:", while homeID uses "appCachesAndLogs:". The same path can
// thus appear on both sides under two ids, and a test that wants a duplicate id must overwrite it.
// The small fixed sizes leave overflow to the tests that set a size on purpose.
CleanItem systemItem(const std::string &path, bool removable = true)
{
    CleanItem item;
    item.id = "systemData:" + path;
    item.url = path;
    item.displayName = path;
    item.category = CleanCategory::systemData;
    item.allocatedBytes = 4096;
    item.logicalBytes = 4000;
    item.allowsRemoval = removable;
    item.fingerprint.append({});
    return item;
}

// The System-files side as a test drives it: fixed items, a plan of the selected ones, and
// a removal that streams receipts and then may fail.
struct FakeSystem {
    // Read at the time of the scan, so a test can replace items after SetUp and scan again.
    std::vector<CleanItem> items;
    // Counts calls on entry, including those that go on to fail.
    int removeCalls = 0;
    // The failure comes when this many receipts exist and another entry is waiting. At 1, a plan
    // of three entries yields one receipt and then the error, but a plan of one entry succeeds.
    // SIZE_MAX is never reached.
    std::size_t receiptsBeforeFailure = SIZE_MAX;
    // Must be set before receiptsBeforeFailure is lowered, because the removal dereferences it
    // unchecked.
    std::optional<CleanSystemError> failure;

    // The functions capture this, so the fake must outlive the services made from it.
    CleanSystemServices services()
    {
        CleanSystemServices s = CleanSystemServices::unavailable();
        s.available = true;
        s.scan = [this](const CleanSystemConfiguration &, const CleanSystemServices::Transport &, std::stop_token) {
            CleanSystemScanResult result;
            result.id = Uuid::random();
            result.items = items;
            // Null will do as a snapshot, since the fake's own plan and removal never look inside
            // one.
            for (const CleanItem &item : items)
                result.snapshotsByItemID[item.id] = nullptr;
            return CleanSystemServices::Result<CleanSystemScanResult>(result);
        };
        // Entries follow the order of the scan, not of the selection, and an id the scan does not
        // know is passed over without an error. Refusing unknown ids is left to the pipeline.
        s.makePlan = [](const CleanSystemConfiguration &, const CleanSystemServices::Transport &,
                         const CleanSystemScanResult &scan, const std::set<std::string> &selected) {
            CleanSystemRemovalPlan plan {Uuid::random(), scan.id, {}};
            for (const CleanItem &item : scan.items) {
                if (selected.contains(item.id))
                    plan.entries.push_back({item, nullptr});
            }
            return CleanSystemServices::Result<CleanSystemRemovalPlan>(plan);
        };
        s.preflight
            = [](const CleanSystemConfiguration &, const CleanSystemServices::Transport &,
                  const CleanSystemRemovalPlan &, std::stop_token) { return CleanSystemServices::Result<void>(); };
        s.remove = [this](const CleanSystemConfiguration &, const CleanSystemServices::Transport &,
                       const CleanSystemRemovalPlan &plan, const CleanSystemServices::Progress &progress,
                       std::stop_token) -> CleanSystemServices::Result<CleanRemovalResult> {
            ++removeCalls;
            CleanRemovalResult result;
            for (const auto &entry : plan.entries) {
                // Tested before the entry gets its receipt. On failure the local result is lost,
                // so earlier receipts reach the caller through progress alone.
                if (result.items.size() == receiptsBeforeFailure)
                    return std::unexpected(*failure);
                result.items.push_back({entry.item.id, entry.item.url, Status::removed, "Removed.", 4096, {}});
                progress(result.items.back());
            }
            return result;
        };
        return s;
    }
};

// The fixture base supplies the test home and the scan configuration; this class adds the system
// side and shorthands for the pipelines.
class CleanPipelineTest : public ::testing::Test, protected test::CleanHomeFixture {
protected:
    void SetUp() override
    {
        // Two cache folders give two home items. With the two system items, one of them not
        // removable, a merged scan has four.
        home.writeFile("Library/Caches/com.example.app/data", "x");
        home.writeFile("Library/Caches/com.example.other/data", "x");
        fake.items = {systemItem("/fixture/Library/Caches"), systemItem("/fixture/Library/Logs", false)};
        // A configuration with a fixture root is accepted for a home that is not the account's
        // own, which lets the system side run against a test home.
        fixture = CleanSystemConfiguration {::getuid(), std::chrono::system_clock::now(), 100, 8, "/fixture"};
    }

    // A failed scan is recorded as a test failure and gives an empty result, so the caller goes on
    // without dereferencing an error.
    CleanScanResult scanWithSystem()
    {
        auto result = CleanScanPipeline(configuration, fixture, nullptr, fake.services()).scan();
        EXPECT_TRUE(result) << result.error().message();
        return result ? *result : CleanScanResult {};
    }
    // Built anew on each call from the current fake and configuration, so both must be set up
    // before it is called.
    CleanRemovalPipeline removal()
    {
        return CleanRemovalPipeline(configuration, fixture, nullptr, {}, fake.services());
    }
    // Repeats the id that the home scan gives to a folder in Library/Caches, so that tests can
    // select it by name.
    std::string homeID(const std::string &name) const
    {
        return "appCachesAndLogs:" + home / ("Library/Caches/" + name);
    }

    FakeSystem fake;
    CleanSystemConfiguration fixture;
};

// Without a fixture root, system data needs the account's canonical home, a user other than root
// and a matching uid. The limits checked here are the defaults used when no configuration is
// passed in.
TEST_F(CleanPipelineTest, SystemDataOnlyForAnOrdinaryAccountInItsOwnHome)
{
    EXPECT_EQ(CleanPipelineDomain::systemConfiguration("/anywhere", fixture), fixture)
        << "a fixture configuration stands as it is";
    EXPECT_FALSE(CleanPipelineDomain::systemConfiguration(home.path(), std::nullopt))
        << "a home that is not the account's canonical home";
    const auto current = NoFollowFS::currentHome();
    ASSERT_TRUE(current);
    const auto own = CleanPipelineDomain::systemConfiguration(*current, std::nullopt);
    EXPECT_EQ(own.has_value(), ::getuid() != 0) << "never as root";
    if (own) {
        EXPECT_EQ(own->uid, ::getuid());
        EXPECT_EQ(own->maximumEntries, 1'000'000);
        EXPECT_EQ(own->maximumDepth, 64);
        EXPECT_FALSE(own->fixtureRoot);
        // Everything but the uid still fits, so the refusal can come from nothing else.
        auto otherUser = *own;
        otherUser.uid += 1;
        EXPECT_FALSE(CleanPipelineDomain::systemConfiguration(*current, otherUser));
    }

    std::vector<CleanScanProgress> reports;
    // The fake services are available, but no configuration is passed and the test home is not the
    // account's own. The system side must therefore stay out of the items, the note and the
    // progress.
    auto plain = CleanScanPipeline(configuration, std::nullopt, nullptr, fake.services()).scan([&](const auto &p) {
        reports.push_back(p);
    });
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->systemScan);
    EXPECT_EQ(plain->items.size(), 2u);
    EXPECT_EQ(plain->catalogNote, CleanScanner::catalogNote);
    EXPECT_TRUE(std::ranges::none_of(reports, [](const auto &p) { return p.currentPath == "System Data"; }));
}

TEST_F(CleanPipelineTest, ScanMergesSystemDataAfterTheHomeFolder)
{
    std::vector<CleanScanProgress> reports;
    auto result = CleanScanPipeline(configuration, fixture, nullptr, fake.services()).scan([&](const auto &p) {
        reports.push_back(p);
    });
    ASSERT_TRUE(result) << result.error().message();
    ASSERT_EQ(result->items.size(), 4u);
    // Index 2 is the first place after the two home items, which shows the order of the merge.
    EXPECT_EQ(result->items[2].id, fake.items[0].id);
    ASSERT_TRUE(result->systemScan);
    EXPECT_FALSE(result->systemScan->requiresAuthorization) << "no transport: no question asked";
    EXPECT_EQ(result->catalogNote,
        std::string(CleanScanner::catalogNote) + " System Data sizes include files that aren't cleaned.");
    // Guards the access to the last two reports below.
    ASSERT_GE(reports.size(), 2u);
    // The system step reports twice: on starting, with the 2 home items done, and on ending, with
    // all 4. The count of visited entries stays the same, as the system side adds none to it.
    const CleanScanProgress &first = reports[reports.size() - 2];
    const CleanScanProgress &last = reports.back();
    EXPECT_EQ(first.category, CleanCategory::systemData);
    EXPECT_EQ(first.currentPath, "System Data");
    EXPECT_EQ(first.completedItems, 2);
    EXPECT_EQ(last.completedItems, 4);
    EXPECT_EQ(last.allocatedBytes, result->displayBytes());
    EXPECT_EQ(last.visitedEntries, first.visitedEntries);

    // The id is replaced by that of a home item already found. The scan must fail as a whole,
    // since a selection by id could no longer tell the two apart.
    fake.items.push_back(systemItem(home / "Library/Caches/com.example.app"));
    fake.items.back().id = homeID("com.example.app");
    auto duplicate = CleanScanPipeline(configuration, fixture, nullptr, fake.services()).scan();
    ASSERT_FALSE(duplicate);
    EXPECT_EQ(duplicate.error().message(), "Duplicate Clean item identity.");
}

// Sizes are added across items, so each item can be valid while the sum is not. Logical bytes at
// the 64-bit maximum overflow once the 4000 of item a are added. A negative size is refused with
// the same message.
TEST_F(CleanPipelineTest, SizesMustFitAndNeverBeNegative)
{
    CleanItem a = systemItem("/a");
    CleanItem b = systemItem("/b");
    EXPECT_TRUE(CleanPipelineDomain::uniqueItems({a, b}));
    struct Case {
        std::function<void(CleanItem &)> change;
    };
    const Case cases[] = {
        {[](CleanItem &i) { i.allocatedBytes = -1; }},
        {[](CleanItem &i) { i.logicalBytes = std::numeric_limits<std::int64_t>::max(); }},
        {[](CleanItem &i) { i.reportedBytes = std::numeric_limits<std::int64_t>::max(); }},
    };
    for (const Case &c : cases) {
        // Starts from the untouched b, so one case does not leak into the next.
        CleanItem changed = b;
        c.change(changed);
        auto refused = CleanPipelineDomain::uniqueItems({a, changed});
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message(), "Combined Clean size exceeds the supported range.");
    }
    // Overlap is decided by components after the path is normalised: /x/ab and /x/abc merely share
    // letters, while /x/./ab/c lies inside /x/ab.
    EXPECT_TRUE(CleanPipelineDomain::nonoverlapping({systemItem("/x/ab"), systemItem("/x/abc")}));
    EXPECT_FALSE(CleanPipelineDomain::nonoverlapping({systemItem("/x/ab"), systemItem("/x/./ab/c")}));
}

TEST_F(CleanPipelineTest, PlanJoinsBothSidesOnlyWhenSystemDataIsSelected)
{
    const CleanScanResult result = scanWithSystem();
    // Kept as a copy because fake.items[0] is replaced further down, while the first scan result
    // still holds the old item.
    const std::string systemCaches = fake.items[0].id;
    auto homeOnly = removal().makePlan(result, {homeID("com.example.app")});
    ASSERT_TRUE(homeOnly) << homeOnly.error().message();
    EXPECT_FALSE(homeOnly->systemPlan);
    EXPECT_EQ(homeOnly->items.size(), 1u);

    auto both = removal().makePlan(result, {homeID("com.example.app"), fake.items[0].id});
    ASSERT_TRUE(both) << both.error().message();
    ASSERT_TRUE(both->systemPlan);
    ASSERT_EQ(both->items.size(), 2u);
    // The whole item is compared, so the plan must carry the scanned item unchanged and after the
    // home item.
    EXPECT_EQ(both->items[1], fake.items[0]);
    EXPECT_EQ(both->scanID, result.id);

    struct Case {
        const char *name;
        std::function<void(CleanScanResult &)> change;
        std::set<std::string> selected;
        std::string message;
    };
    // System items exist twice in a scan result, in the merged list and in systemScan, and the two
    // must agree. The last case drops Library/Logs while Library/Caches is selected, so the
    // comparison also covers items nobody chose.
    const Case cases[] = {
        {"unknown", [](auto &) {}, {"systemData:/nowhere"}, "Selection contains an unknown Clean item."},
        {"merged copy differs", [](CleanScanResult &r) { r.items[2].reasons.push_back("one more line"); },
            {fake.items[0].id}, "Merged system items do not match their scan snapshot."},
        {"system item missing from its scan", [](CleanScanResult &r) { r.systemScan->items.pop_back(); },
            {fake.items[0].id}, "Merged system items do not match their scan snapshot."},
    };
    for (const Case &c : cases) {
        CleanScanResult changed = result;
        c.change(changed);
        auto refused = removal().makePlan(changed, c.selected);
        ASSERT_FALSE(refused) << c.name;
        EXPECT_EQ(refused.error().message(), c.message) << c.name;
    }

    // A System Data folder that holds a home-folder item.
    fake.items[0] = systemItem(home / "Library");
    // The scan accepts the overlap, because the two ids differ. It becomes an error once both
    // items are selected, since removing the outer folder would take the inner one with it.
    const CleanScanResult overlapping = scanWithSystem();
    auto refused = removal().makePlan(overlapping, {homeID("com.example.app"), fake.items[0].id});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "User and system selections overlap.");

    // The scan result came from a pipeline with system data, but this one has no configuration for
    // it and must refuse the item.
    auto withoutSystem = CleanRemovalPipeline(configuration, std::nullopt, nullptr, {}, fake.services())
                             .makePlan(result, {systemCaches});
    ASSERT_FALSE(withoutSystem);
    EXPECT_EQ(withoutSystem.error().message(), "System cleanup is not enabled for this home/context.");
}

TEST_F(CleanPipelineTest, RemovalRunsTheHomeFolderFirstThenSystemData)
{
    // Set before the scan, so that scan, plan and removal run under the same mode.
    configuration.cacheRemovalMode = CacheRemovalMode::permanent;
    const CleanScanResult result = scanWithSystem();
    const std::set<std::string> selected {homeID("com.example.app"), homeID("com.example.other"), fake.items[0].id};
    auto plan = removal().makePlan(result, selected);
    ASSERT_TRUE(plan) << plan.error().message();

    std::vector<CleanRemovalItemResult> streamed;
    auto removed = removal().remove(*plan, [&](const auto &r) { streamed.push_back(r); });
    ASSERT_TRUE(removed) << removed.error().message();
    ASSERT_EQ(removed->items.size(), 3u);
    // A caller that follows the stream sees the same receipts, in the same order, as one that
    // waits for the result.
    EXPECT_EQ(streamed, removed->items);
    EXPECT_EQ(removed->items[0].id, homeID("com.example.app"));
    EXPECT_EQ(removed->items[2].id, fake.items[0].id);
    EXPECT_FALSE(removed->cancelled);

    // Only the system plan's copy of the item is altered, so it no longer equals the one in the
    // plan's own item list.
    CleanRemovalPlan changed = *plan;
    changed.systemPlan->entries[0].item.reasons.push_back("changed");
    // The first removal took this file away. It is written again so that its presence after the
    // refusal proves that the home side had not started.
    home.writeFile("Library/Caches/com.example.app/data", "x");
    auto refused = removal().remove(changed);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "System removal entries differ from the confirmed selection.");
    EXPECT_TRUE(test::exists(home / "Library/Caches/com.example.app/data")) << "refused before anything changed";

    // An empty plan is a success without receipts, neither an error nor a cancellation.
    auto nothing = removal().remove(CleanRemovalPlan {Uuid::random(), result.id, home.path(), {}, {}, {}, {}});
    ASSERT_TRUE(nothing);
    EXPECT_TRUE(nothing->items.empty());
    EXPECT_FALSE(nothing->cancelled);
}

// The stop is requested from inside the first receipt's callback, when one home item is done. The
// receipt for that item is kept, the second home item gets none, and the system removal is never
// called.
TEST_F(CleanPipelineTest, CancelledBetweenHomeItemsStartsNoSystemDataRemoval)
{
    configuration.cacheRemovalMode = CacheRemovalMode::permanent;
    auto plan = removal().makePlan(
        scanWithSystem(), {homeID("com.example.app"), homeID("com.example.other"), fake.items[0].id});
    ASSERT_TRUE(plan);
    std::stop_source stop;
    auto removed = removal().remove(
        *plan, [&](const auto &) { stop.request_stop(); }, stop.get_token());
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->cancelled);
    EXPECT_EQ(removed->items.size(), 1u);
    EXPECT_EQ(fake.removeCalls, 0);
}

// The fake streams a receipt for /fixture/a and then returns an error. The pipeline must keep that
// receipt and make up the missing ones for b and c, so that each entry is accounted for once.
TEST_F(CleanPipelineTest, FailedSystemDataRemovalGivesEachRemainingEntryOneReceipt)
{
    fake.items = {systemItem("/fixture/a"), systemItem("/fixture/b"), systemItem("/fixture/c")};
    configuration.cacheRemovalMode = CacheRemovalMode::permanent;
    struct Case {
        CleanSystemError failure;
        Status status;
        std::string message;
        bool cancelled;
    };
    // A plain error passes its own message to the remaining entries as failed. A cancellation
    // marks them skipped, replaces the message and sets the cancelled flag on the result.
    const Case cases[] = {
        {{CleanSystemError::Kind::filesystem, "Helper failed."}, Status::failed, "Helper failed.", false},
        {{CleanSystemError::Kind::cancelled, "Cancelled."}, Status::skipped,
            "System cleanup cancelled before mutation.", true},
    };
    for (const Case &c : cases) {
        const CleanScanResult result = scanWithSystem();
        auto plan = removal().makePlan(result, {fake.items[0].id, fake.items[1].id, fake.items[2].id});
        ASSERT_TRUE(plan) << plan.error().message();
        // Set after the plan is made; scan and makePlan do not read these fields, so values left
        // from the first round do not disturb the second.
        fake.receiptsBeforeFailure = 1;
        fake.failure = c.failure;
        std::vector<CleanRemovalItemResult> streamed;
        auto removed = removal().remove(*plan, [&](const auto &r) { streamed.push_back(r); });
        ASSERT_TRUE(removed) << "the error becomes receipts";
        // Stops the test here if the count is wrong, before the loop below indexes up to 2.
        ASSERT_EQ(removed->items.size(), 3u) << "one receipt per entry, none twice";
        EXPECT_EQ(streamed, removed->items);
        EXPECT_EQ(removed->items[0].status, Status::removed);
        for (std::size_t i = 1; i < 3; ++i) {
            EXPECT_EQ(removed->items[i].id, fake.items[i].id);
            EXPECT_EQ(removed->items[i].status, c.status);
            EXPECT_EQ(removed->items[i].message, c.message);
            // The items were scanned at 4096 bytes, but an entry that was not removed must not
            // count towards the space gained.
            EXPECT_EQ(removed->items[i].estimatedRemovedBytes, 0);
        }
        EXPECT_EQ(removed->cancelled, c.cancelled);
    }
}

// A configuration alone is not enough: without services, the scan succeeds with the home items and
// leaves no trace of a system step. Asking the unavailable services directly to remove something
// gives an error instead.
TEST_F(CleanPipelineTest, UnavailableSystemDataFindsNothingAndRefusesWork)
{
    std::vector<CleanScanProgress> reports;
    auto result = CleanScanPipeline(configuration, fixture, nullptr).scan([&reports](const CleanScanProgress &report) {
        reports.push_back(report);
    });
    ASSERT_TRUE(result) << result.error().message();
    // No System Data side: no step in the progress, no note, no System Data result.
    EXPECT_FALSE(result->systemScan);
    EXPECT_EQ(result->catalogNote, CleanScanner::catalogNote);
    EXPECT_TRUE(std::ranges::none_of(
        reports, [](const CleanScanProgress &report) { return report.category == CleanCategory::systemData; }));
    EXPECT_EQ(result->items.size(), 2u);
    const CleanSystemServices unavailable = CleanSystemServices::unavailable();
    // Holds one entry, so there is work to refuse and the error is not the answer to an empty
    // plan.
    CleanSystemRemovalPlan plan {Uuid::random(), Uuid::random(), {{systemItem("/x"), nullptr}}};
    auto refused = unavailable.remove(fixture, nullptr, plan, {}, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, CleanSystemError::Kind::unavailable);
}

} // namespace
} // namespace quarnvel
