/*
 * Checks how a system scan turns each source's snapshot into an item or an issue, and how a plan
 * built from that scan is admitted, refused, carried out or cancelled. The fixture writes aged
 * files under a test root, and the scanner and the removal service reach them through one shared
 * scripted transport. A test scans first, passes the result and a set of item ids to makePlan, and
 * then hands the plan to remove. Hooks on the transport replace its answers, while its counters
 * show whether a call was made at all.
 */
#include "clean/system/CleanSystemScanner.h"

#include "CleanSystemFixture.h"
#include "clean/engine/CleanManifestEdit.h"
#include "clean/engine/CleanNativeByteFormatter.h"
#include "clean/system/CleanSystemLocalTransport.h"
#include "clean/system/CleanSystemRemovalService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Source = CleanSystemSourceID;
using test::old;

// A transport whose answers a test writes; it counts what it was asked.
class ScriptedTransport : public CleanSystemPrivilegedTransport {
public:
    explicit ScriptedTransport(std::shared_ptr<CleanSystemPrivilegedTransport> inner)
        : m_inner(std::move(inner))
    {
    }

    CleanSystemResult<CleanSystemSnapshot> inspect(Source source, std::stop_token stop) override
    {
        // Counted before the hook is consulted, so a scripted answer raises the count just as a
        // forwarded one does.
        ++inspections;
        if (inspectHook)
            return inspectHook(source, stop);
        return m_inner->inspect(source, stop);
    }
    CleanSystemResult<CleanSystemMutationReceipt> remove(
        const CleanSystemRemovalRequest &request, std::stop_token stop) override
    {
        // Recorded on entry, before the hook or the inner transport answers, so an empty list
        // proves that no removal was even asked for, not merely that none succeeded.
        removals.push_back(request.source);
        if (removeHook)
            return removeHook(request, stop);
        return m_inner->remove(request, stop);
    }

    std::function<CleanSystemResult<CleanSystemSnapshot>(Source, std::stop_token)> inspectHook;
    std::function<CleanSystemResult<CleanSystemMutationReceipt>(const CleanSystemRemovalRequest &, std::stop_token)>
        removeHook;
    int inspections = 0;
    std::vector<Source> removals;

private:
    std::shared_ptr<CleanSystemPrivilegedTransport> m_inner;
};

// GoogleTest builds a new object of this type for each test, so hooks and counters set by one test
// do not carry over to the next.
struct ScannerTest : ::testing::Test {
    ScannerTest()
    {
        // Four files serve three sources. The journal file lies below var/log, the root of the
        // system logs, yet it is not among their files: that item is expected to count 2, not 3.
        fixture.writeAged("var/log/syslog.log.1", std::string(5000, 's'), old);
        fixture.writeAged("var/log/kern.log.1", std::string(3000, 'k'), old);
        fixture.writeAged("var/log/journal/system.journal", std::string(8000, 'j'), old);
        fixture.writeAged("var/lib/systemd/coredump/core.app.zst", "core", old);
    }

    // On failure this records a test failure and returns an empty result, so the caller runs on;
    // callers therefore assert the number of items before they index into them.
    CleanSystemScanResult scan() const
    {
        auto result = CleanSystemScanner(fixture.configuration, transport, "en_US").scan();
        // The streamed message is evaluated only when the expectation fails, so error() is not
        // read on a successful result.
        EXPECT_TRUE(result) << result.error().message();
        return result ? *result : CleanSystemScanResult {};
    }
    CleanSystemRemovalService service() const { return CleanSystemRemovalService(fixture.configuration, transport); }
    // Rebuilds the item id from the catalog instead of reading it from a scan: the prefix followed
    // by the source's folder, so the system logs get an id ending in /var/log.
    std::string id(Source source) const { return "systemData:" + fixture.configuration.url(source); }

    // Must stay declared before transport, whose initializer reads fixture.configuration; members
    // are initialized in declaration order.
    test::CleanSystemFixture fixture;
    std::shared_ptr<ScriptedTransport> transport
        = std::make_shared<ScriptedTransport>(std::make_shared<CleanSystemLocalTransport>(
            fixture.configuration, CleanSystemLocalTransport::FixtureRemoval::permitted));
};

TEST_F(ScannerTest, EachSourceBecomesOneItemWithItsExplanation)
{
    const CleanSystemScanResult result = scan();
    EXPECT_FALSE(result.requiresAuthorization);
    EXPECT_TRUE(result.issues.empty());
    ASSERT_EQ(result.items.size(), 3u);
    // Items come in a fixed source order, dumps, logs, journal, and the tests below rely on index
    // 1 being the system logs.
    const CleanItem &dumps = result.items[0];
    const CleanItem &logs = result.items[1];
    const CleanItem &journal = result.items[2];
    EXPECT_EQ(dumps.displayName, "Diagnostic reports");
    EXPECT_EQ(logs.displayName, "System logs");
    EXPECT_EQ(journal.displayName, "System activity logs");

    const CleanSystemSnapshot &snapshot = *result.snapshotsByItemID.at(logs.id);
    EXPECT_EQ(logs.id, id(Source::systemLogs));
    EXPECT_EQ(logs.url, fixture / "var/log");
    EXPECT_EQ(logs.category, CleanCategory::systemData);
    EXPECT_EQ(logs.safety, CleanSafety::recommended);
    EXPECT_TRUE(logs.allowsRemoval);
    EXPECT_EQ(logs.fileCount, 2);
    EXPECT_EQ(logs.allocatedBytes, snapshot.wholeRootAllocatedBytes);
    EXPECT_EQ(logs.reportedBytes, snapshot.removableAllocatedBytes());
    EXPECT_EQ(logs.reasons,
        std::vector<std::string> {"Only older files are cleaned; the folder stays. The whole folder uses "
            + CleanNativeByteFormatter::string(snapshot.wholeRootAllocatedBytes, "en_US") + "."});
    // The fingerprint holds the root folder's own record first and then one for each counted file:
    // 1 + 2 = 3.
    ASSERT_EQ(logs.fingerprint.size(), 3u);
    EXPECT_EQ(logs.fingerprint.front(), *snapshot.rootRecord);
    EXPECT_EQ(logs.ownerPolicy, CleanOwnerPolicy::declaredOnly);

    EXPECT_EQ(journal.safety, CleanSafety::review);
    EXPECT_TRUE(journal.allowsRemoval);
    // The journal item carries no reported size, unlike the logs item, and its reason text calls
    // the size shown an estimate.
    EXPECT_FALSE(journal.reportedBytes);
    EXPECT_EQ(journal.reasons,
        std::vector<std::string> {
            "Deletes stored system logs and their history permanently. The size shown is an estimate."});
}

TEST_F(ScannerTest, IncompleteSourcesAreHeldAndFailedSourcesBecomeIssues)
{
    // Each source gets a different defect. The dumps request is answered with the system logs'
    // snapshot, the logs snapshot gains an issue, and the journal snapshot names a root outside
    // the fixture's catalog.
    transport->inspectHook = [&](Source source, std::stop_token stop) -> CleanSystemResult<CleanSystemSnapshot> {
        auto snapshot = CleanSystemLocalTransport(fixture.configuration).inspect(source, stop);
        if (source == Source::diagnosticPipeline)
            return CleanSystemLocalTransport(fixture.configuration).inspect(Source::systemLogs, stop);
        if (source == Source::systemLogs)
            snapshot->issues.push_back({snapshot->root, "private: Permission denied", 13});
        if (source == Source::unifiedLogs)
            snapshot->root = "/var/log/journal";
        return snapshot;
    };
    const CleanSystemScanResult result = scan();
    // Only the logs survive as an item, because their snapshot is genuine though incomplete; it is
    // held rather than dropped. The other two snapshots cannot be attributed to their source and
    // yield issues alone.
    ASSERT_EQ(result.items.size(), 1u);
    const CleanItem &held = result.items[0];
    EXPECT_EQ(held.safety, CleanSafety::blocked);
    EXPECT_FALSE(held.allowsRemoval);
    ASSERT_EQ(held.reasons.size(), 2u);
    EXPECT_EQ(held.reasons[0], "Not fully measured. Unlock System Data to check it.");
    EXPECT_TRUE(held.reasons[1].starts_with("Only older files are cleaned; the folder stays. The whole folder uses "));
    // The logs appear here as well as among the items. The journal's issue carries the catalog's
    // path under the fixture, not the root that the snapshot claimed.
    const std::vector<std::pair<std::string, std::string>> issues {
        {fixture / "var/lib/systemd/coredump", "System transport returned another source."},
        {fixture / "var/log", "private: Permission denied"},
        {fixture / "var/log/journal", "System snapshot is outside the fixed source catalog."},
    };
    ASSERT_EQ(result.issues.size(), issues.size());
    for (std::size_t i = 0; i < issues.size(); ++i)
        EXPECT_EQ(std::make_pair(result.issues[i].path, result.issues[i].message), issues[i]);

    std::stop_source stop;
    // The stop is requested while the second source is being inspected, after the dumps have
    // already been answered. The scan must then return a cancellation error, not the partial
    // result.
    transport->inspectHook = [&](Source source, std::stop_token token) {
        if (source == Source::systemLogs)
            stop.request_stop();
        return CleanSystemLocalTransport(fixture.configuration).inspect(source, token);
    };
    auto cancelled = CleanSystemScanner(fixture.configuration, transport, "en_US").scan(stop.get_token());
    ASSERT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.error().isCancellation());
}

TEST_F(ScannerTest, PlansTakeOnlyWholeRemovableSources)
{
    CleanSystemScanResult result = scan();
    const std::string dumps = id(Source::diagnosticPipeline);
    const std::string logs = id(Source::systemLogs);
    // The selection is a sorted set, so the order written here has no effect. Both ids agree up to
    // "var/l"; then the "i" of lib sorts before the "o" of log, which puts the dumps first.
    auto plan = service().makePlan(result, {logs, dumps});
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->scanID, result.id);
    ASSERT_EQ(plan->entries.size(), 2u);
    EXPECT_EQ(plan->entries[0].request->source, Source::diagnosticPipeline) << "ascending identity order";
    EXPECT_EQ(plan->entries[1].request->source, Source::systemLogs);
    // An empty selection is valid and gives a plan without entries, not an error.
    EXPECT_TRUE(service().makePlan(result, {})->entries.empty());

    // Both copies alter only the logs item. In the second one the id stays the same while the
    // folder changes, so matching the id alone would not be enough to refuse it.
    CleanSystemScanResult held = result;
    held.items[1].safety = CleanSafety::blocked;
    CleanSystemScanResult moved = result;
    moved.items[1].url += "/apt";
    // One ineligible id refuses the whole selection, even beside the eligible dumps. The sets are
    // spelled out so that each row deduces the same tuple type, which the braced list needs.
    for (const auto &[name, scan, selection] :
        {std::tuple {"unknown identity", result, std::set<std::string> {logs + "x"}},
            std::tuple {"held with a valid one", held, std::set<std::string> {logs, dumps}},
            std::tuple {"item of another folder", moved, std::set<std::string> {logs}}}) {
        auto refused = service().makePlan(scan, selection);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error().message(), "Selection is not a complete eligible system source.") << name;
    }

    // Dropping the last record from the item's fingerprint leaves its request as it was, so the
    // two no longer describe the same files. The edit is made on a copy because the intact plan is
    // used again below.
    CleanSystemRemovalPlan shortened = *plan;
    test::editRecords(shortened.entries[1].item.fingerprint, [](auto &r) { r.pop_back(); });
    EXPECT_EQ(
        service().preflight(shortened, {}).error().message(), "System removal plan does not match this fixed catalog.");

    // A change to the second source during the preflight leaves the first untouched.
    fixture.writeAged("var/log/new.log.1", "new", old);
    std::vector<CleanRemovalItemResult> streamed;
    auto refused = service().remove(*plan, [&](const auto &item) { streamed.push_back(item); }, {});
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "System files or source eligibility changed after review; scan again.");
    EXPECT_TRUE(streamed.empty());
    // The dumps entry comes first and is still valid, so an empty list shows that the sources are
    // checked before the first removal starts.
    EXPECT_TRUE(transport->removals.empty());
    EXPECT_TRUE(std::filesystem::exists(fixture / "var/lib/systemd/coredump/core.app.zst"));
}

TEST_F(ScannerTest, RemovalReportsEverySourceAndStopsWhenCancelled)
{
    const CleanSystemScanResult result = scan();
    const std::set<std::string> all {id(Source::diagnosticPipeline), id(Source::systemLogs), id(Source::unifiedLogs)};
    auto plan = service().makePlan(result, all);
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_EQ(plan->entries.size(), 3u);

    // The -1 makes the first receipt invalid although its status says removed; the service must
    // report that source as failed with 0 bytes, not 4096, and still go on to the others. The hook
    // deletes nothing, so the same plan can be run a second time below.
    transport->removeHook = [](const CleanSystemRemovalRequest &request,
                                std::stop_token) -> CleanSystemResult<CleanSystemMutationReceipt> {
        if (request.source == Source::diagnosticPipeline)
            return CleanSystemMutationReceipt {CleanRemovalStatus::removed, 4096, -1, "Removed."};
        return CleanSystemMutationReceipt {
            CleanRemovalStatus::skipped, 0, 0, "No eligible system entries were removed."};
    };
    std::vector<CleanRemovalItemResult> streamed;
    auto removed = service().remove(*plan, [&](const auto &item) { streamed.push_back(item); }, {});
    ASSERT_TRUE(removed) << removed.error().message();
    EXPECT_FALSE(removed->cancelled);
    ASSERT_EQ(removed->items.size(), 3u);
    // The callback must have received the same items, in the same order, as the final result
    // holds.
    EXPECT_EQ(streamed, removed->items);
    EXPECT_EQ(removed->items[0].status, CleanRemovalStatus::failed);
    EXPECT_EQ(removed->items[0].message, "Invalid administrator cleanup receipt.");
    EXPECT_EQ(removed->items[0].estimatedRemovedBytes, 0);
    EXPECT_EQ(removed->items[1].status, CleanRemovalStatus::skipped);
    EXPECT_EQ(removed->items[1].message, "No eligible system entries were removed.");
    EXPECT_FALSE(removed->items[1].movedToTrash);

    // The dumps succeed, the logs report cancellation, and the journal would succeed if it were
    // asked.
    transport->removeHook = [](const CleanSystemRemovalRequest &request,
                                std::stop_token) -> CleanSystemResult<CleanSystemMutationReceipt> {
        if (request.source == Source::systemLogs)
            return std::unexpected(CleanSystemError::cancelled());
        return CleanSystemMutationReceipt {CleanRemovalStatus::removed, 1, 1, "Removed."};
    };
    // Cancellation during removal is a successful result with a flag, unlike in a scan, because
    // the finished work has to be reported. Two items come back: the completed dumps and the
    // skipped logs. The journal gets none.
    auto cancelled = service().remove(*plan, {}, {});
    ASSERT_TRUE(cancelled);
    EXPECT_TRUE(cancelled->cancelled);
    ASSERT_EQ(cancelled->items.size(), 2u);
    EXPECT_EQ(cancelled->items[1].status, CleanRemovalStatus::skipped);
    EXPECT_EQ(cancelled->items[1].message, "System cleanup cancelled; completed changes are not rolled back.");

    transport->removals.clear();
    // The earlier removals have inspected sources too, so the count is compared with this value
    // and not with zero. An empty plan must neither inspect nor remove.
    const int inspections = transport->inspections;
    auto empty = service().remove(*service().makePlan(result, {}), {}, {});
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->items.empty());
    EXPECT_EQ(transport->inspections, inspections);
    EXPECT_TRUE(transport->removals.empty());
}

} // namespace
} // namespace quarnvel
