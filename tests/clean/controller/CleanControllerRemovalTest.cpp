/*
 * Takes the controller from a reviewed selection to the end of a removal, with the fake engine
 * deciding what each run reports and returns. The usual path is reviewPlan() for a pending plan,
 * confirm() to get the removal blocked on its worker, then report() and answer() to move it on.
 * What the controller shows is checked through its phase, receipt and selection, and what lasts is
 * read from the recovery journal and activity log on disk. The admission is given back apart from
 * the phase change, so tests wait for it before reading the records.
 */
#include "CleanControllerFixture.h"
#include "clean/engine/CleanEngineError.h"
#include "foundation/ActivityLog.h"
#include "foundation/PreferenceKeys.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/BackgroundWork.h"
#include "platform/TrashLocation.h"
#include "platform/fs/NoFollowFS.h"

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace quarnvel {
namespace {

using test::CleanControllerFixture;
using test::cleanItem;
using test::FakeRemovals;
using test::waitUntil;
using Status = CleanRemovalStatus;

constexpr AppOperationKind removalKind = AppOperationKind::cleanRemoval;

// The controller is built in the constructor, so tests steer it through fields the dependency
// functions read later, such as running, planError and planScanID.
struct RemovalFixture : CleanControllerFixture {
    RemovalFixture()
    {
        make();
        // The three items exist as values only. The engines are fake, so nothing has to lie at
        // these paths unless a test puts it there.
        cache = cleanItem(layout.home + "/Library/Caches/com.example.cache", 100);
        logs = cleanItem(layout.home + "/Library/Logs/com.example.logs", 200);
        other = cleanItem(layout.home + "/Library/Caches/com.example.other", 300);
    }

    // An item the fake removal put in the Trash.
    [[nodiscard]] std::string trashed(const std::string &name) const
    {
        // The home is made canonical first so that the returned Trash path doesn't depend on how
        // the temporary folder was reached.
        const HomeLayout canonical = HomeLayout::forHome(NoFollowFS::canonicalHome(layout.home), layout.uid);
        // The name is appended directly, so the prefix has to end with a slash of its own.
        const std::string path = RecoveryJournal::trash(TrashLocation::production(canonical)) + "Quarnvel-1/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // A real file is needed because Recover lists what is still in the Trash. The unnamed
        // stream closes at the end of this statement, so the file is complete before its path is
        // used.
        std::ofstream(path) << name;
        return path;
    }
    // Needs a pending plan. The phase has to change within the call itself, while the engine is
    // reached later on a worker. Waiting for a count of exactly 1 fits the first removal of a
    // fixture, which the tests then address as index 0.
    [[nodiscard]] bool confirm()
    {
        controller().confirmRemoval(*controller().pendingPlan());
        return controller().phase() == CleanPhase::removing && waitUntil([&] { return removals.count() == 1; });
    }
    [[nodiscard]] std::vector<RecoveryEntry> recovery() const
    {
        return RecoveryJournal::current(
            SupportFolder::recoveryJournal(layout), RecoveryJournal::trash(TrashLocation::production(layout)));
    }
    [[nodiscard]] std::vector<ActivityRecord> activity() const
    {
        return ActivityLog::all(SupportFolder::activityLog(layout));
    }

    CleanItem cache;
    CleanItem logs;
    CleanItem other;
};

TEST(CleanControllerRemoval, NoPlanWithoutAReviewedSelection)
{
    RemovalFixture fixture;
    // The snapshot count tells how far requestRemoval() got: if it stays the same, the request was
    // turned down before the running applications were even looked up.
    const int snapshots = fixture.snapshots;
    fixture.controller().requestRemoval();
    EXPECT_EQ(fixture.snapshots, snapshots);
    EXPECT_FALSE(fixture.controller().pendingPlan());

    ASSERT_TRUE(fixture.scanTo(fixture.result({fixture.cache})));
    fixture.controller().setSelectedIDs({});
    // Counted anew, so that snapshots taken by the scan don't matter. The two requests below are
    // refused for different reasons, first an empty selection and then a phase other than review.
    const int reviewed = fixture.snapshots;
    fixture.controller().requestRemoval();
    EXPECT_EQ(fixture.snapshots, reviewed);
    fixture.controller().setSelectedIDs({fixture.cache.id});
    fixture.controller().showSummary();
    fixture.controller().requestRemoval();
    EXPECT_EQ(fixture.snapshots, reviewed);
    EXPECT_FALSE(fixture.controller().pendingPlan());
    EXPECT_TRUE(fixture.planConfigurations.empty());
}

TEST(CleanControllerRemoval, ThePlanLeavesOutItemsOfApplicationsStartedSinceTheScan)
{
    RemovalFixture fixture;
    // Set before the scan result is built, because the result takes a copy of the item.
    fixture.cache.ownerBundleIDs = {"com.example.cache"};
    ASSERT_TRUE(fixture.scanTo(fixture.result({fixture.cache, fixture.logs})));
    ASSERT_EQ(fixture.controller().selectedIDs().size(), 2u);
    // The scan saw no running application, so both items were selected. This one appears only in
    // the snapshot taken for the plan.
    fixture.running = {{"com.example.cache", "Cache"}};
    fixture.controller().requestRemoval();
    ASSERT_TRUE(fixture.controller().pendingPlan());
    EXPECT_EQ(fixture.controller().pendingPlan()->items, std::vector<CleanItem> {fixture.logs});
    // The item leaves the selection as well as the plan, so the page and the plan agree.
    EXPECT_EQ(fixture.controller().selectedIDs(), std::set<std::string> {fixture.logs.id});
}

TEST(CleanControllerRemoval, ThePlanTakesTheCacheSettingOfTheMomentItIsMade)
{
    RemovalFixture fixture;
    ASSERT_TRUE(fixture.scanTo(fixture.result({fixture.cache})));
    // Changed after the scan, so a plan that reused the scan's configuration would still have the
    // old mode.
    ASSERT_TRUE(fixture.store->setValue(preferenceKeys::cleanMode, "permanent"));
    fixture.controller().requestRemoval();
    ASSERT_TRUE(fixture.controller().pendingPlan());
    EXPECT_EQ(fixture.controller().pendingPlan()->cacheRemovalMode, CacheRemovalMode::permanent);

    const Uuid planID = fixture.controller().pendingPlan()->id;
    // Changed back between plan and confirmation. The removal has to keep the permanent mode the
    // user was shown, not the setting of the moment.
    ASSERT_TRUE(fixture.store->setValue(preferenceKeys::cleanMode, "trash"));
    ASSERT_TRUE(fixture.confirm());
    // The worker thread writes this list. The entry is there already, since it is added before the
    // call that confirm() waited for.
    std::lock_guard guard(fixture.removalMutex);
    ASSERT_EQ(fixture.removalCalls.size(), 1u);
    EXPECT_EQ(fixture.removalCalls[0].first.cacheRemovalMode, CacheRemovalMode::permanent);
    EXPECT_EQ(fixture.removalCalls[0].second.id, planID);
}

TEST(CleanControllerRemoval, APlanErrorIsShownAndNothingElseChanges)
{
    RemovalFixture fixture;
    ASSERT_TRUE(fixture.scanTo(fixture.result({fixture.cache})));
    fixture.planError = CleanEngineError::invalidPlan("Overlapping selections are not allowed.");
    fixture.controller().requestRemoval();
    EXPECT_EQ(fixture.controller().errorMessage(), "Overlapping selections are not allowed.");
    EXPECT_FALSE(fixture.controller().pendingPlan());
    EXPECT_EQ(fixture.controller().phase(), CleanPhase::review);
}

// Only the plan held for the current scan is ever executed.
TEST(CleanControllerRemoval, AStaleConfirmationDoesNothing)
{
    RemovalFixture fixture;
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    const CleanRemovalPlan earlier = *fixture.controller().pendingPlan();

    // Equal to the pending plan in all but its identifier, so a match of the contents isn't
    // enough.
    CleanRemovalPlan otherID = earlier;
    otherID.id = Uuid::random();
    fixture.controller().confirmRemoval(otherID);
    EXPECT_EQ(fixture.controller().pendingPlan()->id, earlier.id);

    // A new scan replaces the result; the earlier plan never runs, not even beside a new one.
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    // The second review made a new scan result and a new plan, both with fresh random identifiers,
    // although the item is the same.
    const CleanRemovalPlan current = *fixture.controller().pendingPlan();
    fixture.controller().confirmRemoval(earlier);
    EXPECT_EQ(fixture.controller().pendingPlan()->id, current.id);

    // A pending plan that names another scan is refused too.
    fixture.planScanID = Uuid::random();
    fixture.controller().requestRemoval();
    const CleanRemovalPlan foreign = *fixture.controller().pendingPlan();
    ASSERT_NE(foreign.scanID, fixture.controller().result()->id);
    // This plan is the pending one, so its own identifier matches. Only the scan it names is
    // wrong, which shows that the two are checked separately.
    fixture.controller().confirmRemoval(foreign);
    EXPECT_EQ(fixture.controller().pendingPlan()->id, foreign.id);

    EXPECT_EQ(fixture.controller().phase(), CleanPhase::review);
    // A removal started by mistake would reach the fake on a worker thread, perhaps after this
    // point, so the count is read once the pools are idle.
    fixture.settle();
    EXPECT_EQ(fixture.removals.count(), 0u);
    EXPECT_EQ(fixture.admissions(removalKind), std::make_pair(0, 0));
}

TEST(CleanControllerRemoval, ARefusedAdmissionDropsThePlanAndStaysInReview)
{
    RemovalFixture fixture;
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    // Another feature holds the exclusive access, so the confirmation can't get an admission.
    const std::optional<Uuid> other
        = fixture.operations.begin(AppOperationKind::optimize, AppOperationAccess::exclusive);
    ASSERT_TRUE(other);
    fixture.controller().confirmRemoval(*fixture.controller().pendingPlan());
    // A refusal uses the plan up: the user has to ask for a new one, which looks at the running
    // applications again.
    EXPECT_FALSE(fixture.controller().pendingPlan());
    EXPECT_EQ(fixture.controller().phase(), CleanPhase::review);
    fixture.settle();
    EXPECT_EQ(fixture.removals.count(), 0u);
    fixture.operations.end(*other);
}

// Recover hears of every item's Trash path before anything moves; when that record cannot
// be written nothing runs, and the page says why.
TEST(CleanControllerRemoval, ARemovalWhoseRecordCannotBeWrittenDoesNotStart)
{
    RemovalFixture fixture;
    std::filesystem::create_directories(fixture.cache.url); // a Trash name is planned for what is there
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    const std::string journal = SupportFolder::recoveryJournal(fixture.layout);
    std::filesystem::create_directories(journal + ".lock"); // no lock, so no record
    // The admission is taken first, then the record is tried, and the engine would come last. The
    // failure in the middle leads back to review and returns the admission without a call to the
    // engine.
    fixture.controller().confirmRemoval(*fixture.controller().pendingPlan());
    EXPECT_EQ(fixture.controller().phase(), CleanPhase::review);
    EXPECT_TRUE(fixture.controller().errorMessage().value_or("").starts_with("Recover couldn't save its record ("))
        << fixture.controller().errorMessage().value_or("");
    fixture.settle();
    EXPECT_EQ(fixture.removals.count(), 0u);
    EXPECT_EQ(fixture.admissions(removalKind), std::make_pair(1, 1)) << "taken and given back";
}

// Receipts stream in order while the removal runs; the end records Trash moves and one
// activity record holding what went to the Trash and what was deleted, and publishes the
// complete receipt.
TEST(CleanControllerRemoval, ReceiptsStreamAndTheEndIsRecorded)
{
    struct Case {
        const char *name;
        // One outcome for each item, so the length also decides how many items the case uses.
        std::vector<std::pair<Status, bool>> outcomes; // status, moved to the Trash
        std::size_t recoveryEntries;
        struct Activity {
            std::int64_t items;
            std::int64_t bytes;
            bool permanent;
            // These two hold the deleted share of a record that also has Trash moves. A record of
            // deletions alone is marked permanent and leaves them at 0.
            std::int64_t deletedItems = 0;
            std::int64_t deletedBytes = 0;
        };
        std::vector<Activity> activity; // the records, in the order Activity lists them
    };
    // The items count 100, 200 and 300 bytes. With the third deleted, the first case records 3
    // items and 600 bytes, of which 1 item and 300 bytes were deleted. The second deletes the
    // first two, so it records 300 bytes as permanent. The third removes nothing and leaves no
    // record.
    const Case cases[] = {
        {"two moved, one deleted", {{Status::removed, true}, {Status::removed, true}, {Status::removed, false}}, 2,
            {{3, 600, false, 1, 300}}},
        {"only deleted or emptied", {{Status::removed, false}, {Status::removed, false}}, 0, {{2, 300, true}}},
        {"nothing removed", {{Status::skipped, false}, {Status::failed, false}}, 0, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RemovalFixture fixture;
        std::vector<CleanItem> items {fixture.cache, fixture.logs, fixture.other};
        // Cuts the list to two items for the cases with two outcomes.
        items.resize(c.outcomes.size());
        ASSERT_TRUE(fixture.reviewPlan(items));
        ASSERT_TRUE(fixture.confirm());
        EXPECT_TRUE(fixture.controller().isBusy());

        CleanRemovalResult result;
        std::size_t moved = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            const auto &[status, trashed] = c.outcomes[i];
            CleanRemovalItemResult item {items[i].id, items[i].url, status,
                status == Status::removed ? "" : "It changed.", 100 * static_cast<std::int64_t>(i + 1),
                trashed ? std::optional(fixture.trashed(items[i].displayName)) : std::nullopt};
            // The callback runs on this thread, as it would on the engine's, and has returned when
            // the next line begins.
            fixture.removals.report(0, item);
            // Recover lists each move as it is made: the journal matches the Trash mid-way.
            moved += c.outcomes[i].second ? 1 : 0;
            // There is no wait here on purpose: the move has to be in the journal by the time the
            // report returns. A journal written from a posted step would still be one entry
            // behind.
            EXPECT_EQ(fixture.recovery().size(), moved);
            // The progress list reaches the controller through the event loop, unlike the journal.
            // Waiting after each report also pins down the order.
            ASSERT_TRUE(waitUntil([&] { return fixture.controller().removalProgress().size() == i + 1; }));
            EXPECT_EQ(fixture.controller().removalProgress().back(), item);
            result.items.push_back(item);
        }
        // The receipt repeats the items already reported. The count of recovery entries further
        // down shows that those moves aren't journaled twice.
        fixture.removals.answer(0, result);
        ASSERT_TRUE(waitUntil([&] { return fixture.controller().phase() == CleanPhase::finished; }));
        EXPECT_EQ(fixture.controller().removalResult(), result);
        EXPECT_EQ(fixture.controller().removalProgress(), result.items);
        // Items that were skipped or failed stay selected, so the user can try them again; removed
        // ones leave the selection.
        std::set<std::string> kept;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (c.outcomes[i].first != Status::removed)
                kept.insert(items[i].id);
        }
        EXPECT_EQ(fixture.controller().selectedIDs(), kept);
        // The activity record belongs to the end of the removal, so it is read only after the
        // admission is back.
        ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
        EXPECT_EQ(fixture.revocations, 1);

        const std::vector<RecoveryEntry> recovery = fixture.recovery();
        ASSERT_EQ(recovery.size(), c.recoveryEntries);
        for (const RecoveryEntry &entry : recovery) {
            EXPECT_EQ(entry.feature, "Clean");
            EXPECT_EQ(entry.batch, recovery.front().batch);
        }
        const std::vector<ActivityRecord> activity = fixture.activity();
        ASSERT_EQ(activity.size(), c.activity.size());
        for (std::size_t i = 0; i < activity.size(); ++i) {
            EXPECT_EQ(activity[i].feature, "Clean");
            EXPECT_EQ(activity[i].items, c.activity[i].items);
            EXPECT_EQ(activity[i].bytes, c.activity[i].bytes);
            EXPECT_EQ(activity[i].permanent, c.activity[i].permanent);
            EXPECT_EQ(activity[i].deletedItems, c.activity[i].deletedItems);
            EXPECT_EQ(activity[i].deletedBytes, c.activity[i].deletedBytes);
            EXPECT_EQ(activity[i].date, activity.front().date);
        }
    }
}

TEST(CleanControllerRemoval, ARemovalThatOutlastsTheQuitStillRecordsItsEnd)
{
    // The quit stops waiting for the removal and the application leaves its event loop:
    // nothing posted to the main thread runs any more, yet the records are written.
    RemovalFixture fixture;
    // A fake that honoured the stop would end as cancelled, and the answer below would come too
    // late to count.
    fixture.removals.setCancellation(FakeRemovals::Cancellation::ignored);
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    ASSERT_TRUE(fixture.confirm());
    (void)fixture.controller().stopAndWait();
    fixture.removals.answer(0,
        CleanRemovalResult {{{fixture.cache.id, fixture.cache.url, Status::removed, "", 100,
                                fixture.trashed(fixture.cache.displayName)}},
            false});
    // Waits for the pool without running the event loop. waitUntil() would deliver posted steps
    // and so hide a record that depends on the main thread.
    utilityPool().waitForDone();
    EXPECT_EQ(fixture.recovery().size(), 1u);
    EXPECT_EQ(fixture.activity().size(), 1u);
    // The steps posted meanwhile run now, while the fixture is still whole.
    fixture.settle();
}

TEST(CleanControllerRemoval, CancellationEndsTheRunWithAnEmptyCancelledReceipt)
{
    RemovalFixture fixture;
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    ASSERT_TRUE(fixture.confirm());
    fixture.removals.report(0, {fixture.cache.id, fixture.cache.url, Status::removed, "", 0, fixture.trashed("a")});
    ASSERT_TRUE(waitUntil([&] { return fixture.controller().removalProgress().size() == 1; }));
    // The fake honours the stop and returns a cancelled error with no receipt, so the controller
    // has to make up the empty one itself.
    fixture.controller().cancelOperation();
    ASSERT_TRUE(waitUntil([&] { return fixture.controller().phase() == CleanPhase::finished; }));
    EXPECT_EQ(fixture.controller().removalResult(), (CleanRemovalResult {{}, true}));
    // The progress shown is cleared to agree with the empty receipt, although one item had been
    // reported.
    EXPECT_TRUE(fixture.controller().removalProgress().empty());
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    EXPECT_EQ(fixture.recovery().size(), 1u) << "what was moved before the stop stays in Recover";
    // Activity is recorded from a receipt, and this run returned none. The recovery entry was
    // written when the move was reported.
    EXPECT_TRUE(fixture.activity().empty());
    EXPECT_EQ(fixture.revocations, 1);
}

TEST(CleanControllerRemoval, AReceiptMarkedCancelledIsRecordedLikeAnyOther)
{
    RemovalFixture fixture;
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache, fixture.logs}));
    ASSERT_TRUE(fixture.confirm());
    // Here the engine itself returns what it managed before the stop. Nothing was reported while
    // it ran, so the recovery entry has to come from this receipt.
    const CleanRemovalResult partial {
        {{fixture.cache.id, fixture.cache.url, Status::removed, "", 0, fixture.trashed("a")}}, true};
    fixture.removals.answer(0, partial);
    ASSERT_TRUE(waitUntil([&] { return fixture.controller().phase() == CleanPhase::finished; }));
    EXPECT_EQ(fixture.controller().removalResult(), partial);
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    EXPECT_EQ(fixture.recovery().size(), 1u);
    EXPECT_EQ(fixture.activity().size(), 1u);
}

TEST(CleanControllerRemoval, ARemovalErrorFailsAndRecordsNothing)
{
    RemovalFixture fixture;
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    ASSERT_TRUE(fixture.confirm());
    // An error other than a cancellation ends in the failed phase with its message, where a
    // cancelled run ends as finished.
    fixture.removals.answer(0, std::unexpected(CleanEngineError::invalidPlan("Scan belongs to another home.")));
    ASSERT_TRUE(waitUntil([&] { return fixture.controller().phase() == CleanPhase::failed; }));
    EXPECT_EQ(fixture.controller().errorMessage(), "Scan belongs to another home.");
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    EXPECT_TRUE(fixture.activity().empty());
    EXPECT_EQ(fixture.revocations, 1);
}

// Every way a removal can end gives its admission back, exactly once; a controller that
// went away still has the Trash moves and the activity recorded.
TEST(CleanControllerRemoval, TheAdmissionIsReleasedOnceOnEveryPath)
{
    enum class Ending { success, failure, cancellation, controllerDestroyed };
    for (const Ending ending : {Ending::success, Ending::failure, Ending::cancellation, Ending::controllerDestroyed}) {
        SCOPED_TRACE(static_cast<int>(ending));
        RemovalFixture fixture;
        // Destroying the controller requests a stop. The fake has to ignore it, or the run would
        // end as cancelled and there would be no receipt to record.
        if (ending == Ending::controllerDestroyed)
            fixture.removals.setCancellation(FakeRemovals::Cancellation::ignored);
        ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
        ASSERT_TRUE(fixture.confirm());
        const CleanRemovalResult moved {
            {{fixture.cache.id, fixture.cache.url, Status::removed, "", 0, fixture.trashed("a")}}, false};
        switch (ending) {
        case Ending::success:
            fixture.removals.answer(0, moved);
            break;
        case Ending::failure:
            fixture.removals.answer(0, std::unexpected(CleanEngineError::filesystem("The removal failed.")));
            break;
        case Ending::cancellation:
            fixture.controller().cancelOperation();
            break;
        case Ending::controllerDestroyed:
            fixture.destroyController();
            // The destructor has returned while the engine call is still blocked, so it asks for
            // the stop but doesn't wait for the end.
            EXPECT_TRUE(fixture.removals.stopRequested(0));
            fixture.removals.answer(0, moved);
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
        // Lets late steps run before counting, so that a second release or revocation would show
        // up.
        fixture.settle();
        EXPECT_EQ(fixture.admissions(removalKind), std::make_pair(1, 1));
        EXPECT_EQ(fixture.revocations, 1);
        // With no controller left to take the result, the records have to be written by the
        // background work itself.
        if (ending == Ending::controllerDestroyed) {
            EXPECT_EQ(fixture.recovery().size(), 1u);
            EXPECT_EQ(fixture.activity().size(), 1u);
        }
    }
}

TEST(CleanControllerRemoval, StopAndWaitEndsOnceTheRemovalHasEnded)
{
    RemovalFixture fixture;
    // With nothing running there is nothing to wait for: the future is finished on return and the
    // phase stays as it was.
    QFuture<void> idle = fixture.controller().stopAndWait();
    EXPECT_TRUE(idle.isFinished());
    EXPECT_EQ(fixture.controller().phase(), CleanPhase::idle);

    fixture.removals.setCancellation(FakeRemovals::Cancellation::ignored);
    ASSERT_TRUE(fixture.reviewPlan({fixture.cache}));
    ASSERT_TRUE(fixture.confirm());
    QFuture<void> stopped = fixture.controller().stopAndWait();
    EXPECT_TRUE(fixture.removals.stopRequested(0));
    // Gives a future that wrongly finishes on the stop request alone the chance to do so before
    // the check.
    QCoreApplication::processEvents();
    EXPECT_FALSE(stopped.isFinished());
    fixture.removals.answer(0, CleanRemovalResult {{}, true});
    ASSERT_TRUE(waitUntil([&] { return stopped.isFinished(); }));
    // Checked without a wait: the admission has to be back before the future finishes, so whoever
    // waited on it finds the coordinator free.
    EXPECT_FALSE(fixture.operations.exclusive());
    EXPECT_EQ(fixture.controller().phase(), CleanPhase::finished);
}

} // namespace
} // namespace quarnvel
