/*
 * Drives a CleanController through scans that a fake scanner answers on demand, and checks what a
 * run may change. A test starts a run, waits until the fake has received it, answers or cancels
 * it, then often waits for the exclusive admission to come back. The waits matter because scans
 * and their answers arrive asynchronously. Two rules run through the cases: a result or progress
 * value counts only while its run is current, and a run keeps its admission until it has really
 * ended, not just until it was cancelled.
 */
#include "CleanControllerFixture.h"
#include "clean/engine/CleanEngineError.h"
#include "foundation/PreferenceKeys.h"
#include "platform/fs/NoFollowFS.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <future>

namespace quarnvel {
namespace {

using test::CleanControllerFixture;
using test::cleanItem;
using test::FakeScans;
using test::waitUntil;

// Passed to admissions, which yields a pair: runs admitted and admissions given back. Equal halves
// mean that nothing is still held.
constexpr AppOperationKind scanKind = AppOperationKind::cleanScan;

// The fake ignores cancellation here, so the run outlives cancelScan and can still deliver an
// item. The controller turns idle at once and must discard that item when it comes.
TEST(CleanControllerScan, AStaleRunsLateResultIsDroppedAndOnlyItsAdmissionReturns)
{
    CleanControllerFixture fixture;
    fixture.scans.setCancellation(FakeScans::Cancellation::ignored);
    CleanController &controller = fixture.make();
    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
    controller.cancelScan();
    EXPECT_EQ(controller.phase(), CleanPhase::idle);
    EXPECT_TRUE(fixture.scans.stopRequested(0));

    // The spies are attached after the cancel, so the change to idle isn't counted and zero means
    // that the late answer caused no signal.
    QSignalSpy results(&controller, &CleanController::resultChanged);
    QSignalSpy phases(&controller, &CleanController::phaseChanged);
    fixture.scans.answer(0, fixture.result({cleanItem(fixture.layout.home + "/Library/Caches/a", 10)}));
    // The returned admission shows that the late answer has been handled. Checking the counts
    // before that would pass even if the result were about to be published.
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    EXPECT_EQ(results.count(), 0);
    EXPECT_EQ(phases.count(), 0);
    EXPECT_FALSE(controller.result());
    EXPECT_TRUE(controller.selectedIDs().empty());
    EXPECT_EQ(fixture.admissions(scanKind), std::make_pair(1, 1));

    // The lease is gone, so the next start begins at once instead of queueing.
    controller.startScan();
    EXPECT_EQ(controller.phase(), CleanPhase::scanning);
    EXPECT_TRUE(waitUntil([&] { return fixture.scans.count() == 2; }));
}

// A start during a run cancels that run and queues behind it. The phase says scanning throughout,
// while the fake receives the second scan only after the first has been answered.
TEST(CleanControllerScan, ARestartWaitsForTheCancelledRunToWindDown)
{
    CleanControllerFixture fixture;
    fixture.scans.setCancellation(FakeScans::Cancellation::ignored);
    CleanController &controller = fixture.make();
    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
    // Makes the progress differ from its default, so that the reset by the next start can be seen.
    fixture.scans.report(0, {CleanCategory::developerTools, "/x", 5, 100, 1});
    ASSERT_TRUE(waitUntil([&] { return controller.progress().visitedEntries == 5; }));

    controller.startScan();
    EXPECT_EQ(controller.phase(), CleanPhase::scanning);
    EXPECT_EQ(controller.progress(), CleanScanProgress {});
    EXPECT_TRUE(controller.isBusy());
    // The first run still holds the admission: nothing new may start before it ends.
    QCoreApplication::processEvents();
    EXPECT_EQ(fixture.scans.count(), 1u);
    EXPECT_EQ(fixture.operations.exclusive(), AppOperationKind::cleanScan);

    const CleanItem late = cleanItem(fixture.layout.home + "/Library/Caches/late", 10);
    fixture.scans.answer(0, fixture.result({late}));
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 2; }));
    // The first answer only frees the admission for the queued run. Its item isn't published, so
    // the page doesn't jump to review between the two runs.
    EXPECT_EQ(controller.phase(), CleanPhase::scanning);
    EXPECT_FALSE(controller.result());

    const CleanItem fresh = cleanItem(fixture.layout.home + "/Library/Caches/fresh", 20);
    fixture.scans.answer(1, fixture.result({fresh}));
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == CleanPhase::review; }));
    ASSERT_EQ(controller.items().size(), 1u);
    EXPECT_EQ(controller.items()[0].id, fresh.id);
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {fresh.id});
    // The phase and the admission are awaited separately, so the test doesn't depend on which of
    // them changes first.
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    EXPECT_EQ(fixture.admissions(scanKind), std::make_pair(2, 2));
}

// cancelScan has to drop the queued start as well as the run in progress. Otherwise the end of the
// first run would launch a scan that was already called off.
TEST(CleanControllerScan, CancellingAQueuedStartAbandonsIt)
{
    CleanControllerFixture fixture;
    fixture.scans.setCancellation(FakeScans::Cancellation::ignored);
    CleanController &controller = fixture.make();
    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
    controller.startScan();
    controller.cancelScan();
    EXPECT_EQ(controller.phase(), CleanPhase::idle);

    fixture.scans.answer(0, fixture.result({}));
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    // A start that was still queued would follow the release, so the count is read only after the
    // fixture has settled.
    fixture.settle();
    EXPECT_EQ(fixture.scans.count(), 1u);
    EXPECT_EQ(controller.phase(), CleanPhase::idle);
}

TEST(CleanControllerScan, ProgressShowsTheNewestValueOfTheCurrentRunOnly)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
    QSignalSpy updates(&controller, &CleanController::progressChanged);
    // Values produced between two drains collapse into the newest one.
    for (std::int64_t visited = 1; visited <= 3; ++visited)
        fixture.scans.report(0, {CleanCategory::appCachesAndLogs, "/p", visited, visited * 10, 0});
    ASSERT_TRUE(waitUntil([&] { return controller.progress().visitedEntries == 3; }));
    // The loop above processes no events between its reports, so the controller takes them
    // together: 1 and 2 are overwritten, 3 is shown, and the signal fires once instead of three
    // times.
    EXPECT_EQ(updates.count(), 1);

    // This fake obeys cancellation, so the admission returns without an answer. The 99 belongs to
    // the cancelled run and is dropped, while the 3 already shown stays: cancelling doesn't reset
    // progress the way a new start does.
    controller.cancelScan();
    fixture.scans.report(0, {CleanCategory::aiTools, "/q", 99, 990, 0});
    ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
    fixture.settle();
    EXPECT_EQ(controller.progress().visitedEntries, 3);
    EXPECT_EQ(updates.count(), 1);
}

TEST(CleanControllerScan, TheEndOfARunChoosesThePage)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    const std::string caches = fixture.layout.home + "/Library/Caches/";

    ASSERT_TRUE(fixture.scanTo(fixture.result({})));
    EXPECT_EQ(controller.phase(), CleanPhase::summary);
    EXPECT_TRUE(controller.selectedIDs().empty());

    // There are no items here either, yet the page is review instead of summary, because the
    // system scan reports that it still needs authorization.
    CleanScanResult locked = fixture.result({});
    locked.systemScan = CleanSystemScanResult {};
    locked.systemScan->requiresAuthorization = true;
    ASSERT_TRUE(fixture.scanTo(locked));
    EXPECT_EQ(controller.phase(), CleanPhase::review);

    const CleanItem recommended = cleanItem(caches + "a", 10);
    const CleanItem review = cleanItem(caches + "b", 10, CleanCategory::appCachesAndLogs, CleanSafety::review);
    // Recommended like the first item, but its owner is running, which keeps it out of both the
    // recommended and the selected IDs.
    CleanItem owned = cleanItem(caches + "c", 10);
    owned.ownerBundleIDs = {"com.example.running"};
    fixture.running = {{"com.example.running", "Running"}};
    ASSERT_TRUE(fixture.scanTo(fixture.result({recommended, review, owned})));
    EXPECT_EQ(controller.phase(), CleanPhase::review);
    EXPECT_EQ(controller.selectedIDs(), controller.recommendedIDs());
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {recommended.id});

    controller.showSummary();
    EXPECT_EQ(controller.phase(), CleanPhase::summary);
    controller.showResults();
    EXPECT_EQ(controller.phase(), CleanPhase::review);
}

TEST(CleanControllerScan, EachRunGetsTheBudgetsTheRunningApplicationsAndTheCacheSetting)
{
    CleanControllerFixture fixture;
    fixture.running = {{"com.example.app", "Example"}};
    fixture.layout.xdg.cache = fixture.layout.home + "/xdg/cache";
    CleanController &controller = fixture.make();
    // Stored after the controller was made, so a mode read only at construction would fail the
    // cacheRemovalMode check below.
    ASSERT_TRUE(fixture.store->setValue(preferenceKeys::cleanMode, "permanent"));
    ASSERT_TRUE(fixture.scanTo(fixture.result({})));
    // The recorded configurations are read under the fixture's mutex. The guard is declared after
    // the fixture, so it unlocks before the fixture and its mutex are destroyed.
    std::lock_guard guard(fixture.scanMutex);
    ASSERT_EQ(fixture.scanConfigurations.size(), 1u);
    const CleanScanConfiguration &configuration = fixture.scanConfigurations[0];
    EXPECT_EQ(configuration.home, NoFollowFS::canonicalHome(fixture.layout.home));
    EXPECT_EQ(configuration.activeBundleIDs, std::set<std::string> {"com.example.app"});
    // Where the injected home and its XDG folders keep the built-in locations.
    EXPECT_EQ(configuration.places().cache, fixture.layout.home + "/xdg/cache");
    EXPECT_EQ(configuration.roots, CleanScanConfiguration::defaultRoots(configuration.places()));
    EXPECT_EQ(configuration.maximumEntries, 300'000);
    EXPECT_EQ(configuration.maximumTotalEntries, 2'400'000);
    EXPECT_TRUE(configuration.includesSimulatorCatalog);
    EXPECT_FALSE(configuration.includesEmptyCandidates);
    EXPECT_TRUE(configuration.includesSupplementalCatalog);
    ASSERT_TRUE(configuration.supplementalEnvironment);
    // No project folders are stored in this test, so the environment is present but its list is
    // empty.
    EXPECT_EQ(configuration.supplementalEnvironment->projectSearchRoots, std::vector<std::string> {});
    EXPECT_EQ(configuration.supplementalEnvironment->maximumEntries, 50'000);
    EXPECT_EQ(configuration.supplementalEnvironment->maximumDepth, 8);
    EXPECT_EQ(configuration.supplementalEnvironment->maximumMetadataBytes, 1'048'576);
    EXPECT_EQ(configuration.cacheRemovalMode, CacheRemovalMode::permanent);
    EXPECT_EQ(controller.phase(), CleanPhase::summary);
}

TEST(CleanControllerScan, AScanErrorFailsWithItsSentenceUntilTheNextStart)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    controller.startScan();
    ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
    fixture.scans.answer(
        0, std::unexpected(CleanEngineError::invalidPlan("A non-root local home directory is required.")));
    ASSERT_TRUE(waitUntil([&] { return controller.phase() == CleanPhase::failed; }));
    EXPECT_EQ(controller.errorMessage(), "A non-root local home directory is required.");

    controller.startScan();
    // The start clears the old sentence at once, without waiting for the second scan to answer.
    EXPECT_EQ(controller.errorMessage(), std::nullopt);
    EXPECT_EQ(controller.phase(), CleanPhase::scanning);
}

// A start that meets another kind of exclusive operation is refused, not queued as it is behind
// the controller's own run. The old result, selection and phase must survive, so nothing may be
// cleared before the admission is granted.
TEST(CleanControllerScan, ARefusedAdmissionChangesNothing)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    const CleanItem item = cleanItem(fixture.layout.home + "/Library/Caches/a", 10);
    ASSERT_TRUE(fixture.scanTo(fixture.result({item})));
    const Uuid resultID = controller.result()->id;

    const std::optional<Uuid> other
        = fixture.operations.begin(AppOperationKind::optimize, AppOperationAccess::exclusive);
    ASSERT_TRUE(other);
    controller.startScan();
    EXPECT_EQ(controller.phase(), CleanPhase::review);
    EXPECT_EQ(controller.result()->id, resultID);
    EXPECT_EQ(controller.selectedIDs(), std::set<std::string> {item.id});
    ASSERT_TRUE(fixture.operations.conflict());
    EXPECT_EQ(fixture.operations.conflict()->message, "Wait for the Optimize run to finish, then try again.");
    EXPECT_EQ(fixture.scans.count(), 1u);
    fixture.operations.end(*other);
}

// Every way a run can end gives its admission back, exactly once.
TEST(CleanControllerScan, TheAdmissionIsReleasedOnceOnEveryPath)
{
    // SCOPED_TRACE prints the position in this list, so a failure marked 0 is success and one
    // marked 4 is controllerDestroyed.
    enum class Ending { success, failure, cancellation, ignoredCancellation, controllerDestroyed };
    const Ending endings[] = {Ending::success, Ending::failure, Ending::cancellation, Ending::ignoredCancellation,
        Ending::controllerDestroyed};
    for (const Ending ending : endings) {
        SCOPED_TRACE(static_cast<int>(ending));
        // A new fixture for each ending starts the counts from zero, which is why the pair is 1
        // and 1 every time.
        CleanControllerFixture fixture;
        // The destroyed controller needs a scan that ignores the stop request too, so that its
        // answer arrives after the controller is gone.
        if (ending == Ending::ignoredCancellation || ending == Ending::controllerDestroyed)
            fixture.scans.setCancellation(FakeScans::Cancellation::ignored);
        CleanController &controller = fixture.make();
        controller.startScan();
        ASSERT_TRUE(waitUntil([&] { return fixture.scans.count() == 1; }));
        switch (ending) {
        case Ending::success:
            fixture.scans.answer(0, fixture.result({}));
            break;
        case Ending::failure:
            fixture.scans.answer(0, std::unexpected(CleanEngineError::filesystem("The scan failed.")));
            break;
        // No answer is given here: the fake ends the run itself once it is asked to stop.
        case Ending::cancellation:
            controller.cancelScan();
            break;
        case Ending::ignoredCancellation:
            controller.cancelScan();
            // Gives a premature release the chance to show itself. The admission must still be
            // held, because the scan hasn't ended yet.
            QCoreApplication::processEvents();
            EXPECT_EQ(fixture.operations.exclusive(), AppOperationKind::cleanScan);
            fixture.scans.answer(0, fixture.result({}));
            break;
        case Ending::controllerDestroyed:
            // The controller reference dangles from here on, so the remaining checks use only the
            // fixture.
            fixture.destroyController();
            EXPECT_TRUE(fixture.scans.stopRequested(0));
            fixture.scans.answer(0, fixture.result({}));
            break;
        }
        ASSERT_TRUE(waitUntil([&] { return !fixture.operations.exclusive(); }));
        // A second release would come after the first, so the pair is compared only once things
        // have settled. A double release would make it 1 and 2.
        fixture.settle();
        EXPECT_EQ(fixture.admissions(scanKind), std::make_pair(1, 1));
    }
}

TEST(CleanControllerScan, NoStartWhileRemovingOrUnlocking)
{
    CleanControllerFixture fixture;
    CleanController &controller = fixture.make();
    ASSERT_TRUE(fixture.scanTo(fixture.result({cleanItem(fixture.layout.home + "/Library/Caches/a", 10)})));

    // Holds the preparation open until the test lets go. The future is shared so that the lambda
    // can keep its own copy. If an assertion returns early, destroying the promise also ends the
    // wait, so the preparation isn't left blocked.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    fixture.prepare = [released](std::stop_token) {
        released.wait();
        return OptimizePrivilegePreparation {OptimizePrivilegePreparation::Outcome::cancelled, {}};
    };
    controller.authorizeSystemData();
    ASSERT_TRUE(controller.authorizingSystemData());
    controller.startScan();
    // The phase is review before and during the authorization, so it can't be what stops the
    // start; authorizingSystemData is the state that does.
    EXPECT_EQ(controller.phase(), CleanPhase::review);
    release.set_value();
    ASSERT_TRUE(waitUntil([&] { return !controller.authorizingSystemData(); }));

    // Removal takes two steps: the request leaves a pending plan, and confirming that same plan
    // moves the phase to removing.
    controller.requestRemoval();
    ASSERT_TRUE(controller.pendingPlan());
    controller.confirmRemoval(*controller.pendingPlan());
    ASSERT_EQ(controller.phase(), CleanPhase::removing);
    controller.startScan();
    EXPECT_EQ(controller.phase(), CleanPhase::removing);
    // The one scan is the one made by scanTo, so neither refused start reached the scanner or was
    // queued for later.
    EXPECT_EQ(fixture.scans.count(), 1u);
}

} // namespace
} // namespace quarnvel
