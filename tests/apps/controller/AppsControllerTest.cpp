/*
 * Drives AppsController over a fixture home: a scan fills the inventory, ticking an application
 * selects it and may load its related data, requestRemoval() prepares a pending plan and
 * confirmRemoval() carries it out. These steps return before their work ends, so the tests call
 * settle() between them; a busy controller refuses the next step. Assertions placed between a call
 * and settle() look at the state while work is running. Results are read from the controller and
 * also from the fixture's files, the activity log and the recovery journal. The later tests put
 * fake startup engines under the page's startup child and check the busy state, Escape and
 * quitting across both.
 */
#include "apps/controller/AppsController.h"

#include "StartupFakes.h"
#include "apps/inventory/AppsLocalTrashTransport.h"
#include "apps/inventory/AppsRemovalFixture.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "platform/PropertyListStore.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace quarnvel {
namespace {

namespace fs = std::filesystem;

// The controller wired as the application wires it, over a fixture home with one
// application and its related data.
struct ControllerHome {
    // Must stay the first member: layout and preferences are initialized from it, and members are
    // built in the order they are declared.
    test::RemovalHome home;
    HomeLayout layout = HomeLayout::forHome(home.fixture.home(), ::getuid());
    // The settings live in a file inside the fixture, so a test can change them without touching
    // the account running the suite.
    std::shared_ptr<PropertyListStore> preferences
        = std::make_shared<PropertyListStore>(home.fixture.root() + "/preferences.plist");
    AppOperationCoordinator operations;
    // Declared last and so destroyed first, while the coordinator it was given by reference still
    // exists.
    std::unique_ptr<AppsController> controller;

    // By default ticking an application also loads and preselects its related data, and a finished
    // removal shows its details. Tests of the other settings pass their own values.
    explicit ControllerHome(bool removeDataToo = true, bool stayOnList = false)
    {
        // Both settings are stored before the controller is built, so they are in place however
        // early it reads them.
        EXPECT_TRUE(preferences->setValue(AppsController::removeAppDataTooKey, PlistValue(removeDataToo)));
        EXPECT_TRUE(preferences->setValue(AppsController::stayOnAppListKey, PlistValue(stayOnList)));
        controller = std::make_unique<AppsController>(
            operations, AppsControllerDependencies::forConfiguration(home.configuration(), layout, preferences));
    }

    // Waits until the controller's own work has ended.
    void settle() const
    {
        // qWaitFor keeps the event loop running, which lets results posted to the main thread
        // arrive. The 60 seconds are an upper limit; the wait ends as soon as the controller is
        // idle.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isBusy(); }, 60'000));
    }
    void scan() const
    {
        // The argument says whether to keep the last removal's result; false lets the scan clear
        // it.
        controller->refresh(false);
        settle();
        // A failed ASSERT returns from this helper alone, not from the test that called it. The
        // controller's error goes into the failure message.
        ASSERT_TRUE(controller->inventory()) << controller->errorMessage().value_or("");
    }
    // Refers into the current inventory, so it needs a finished scan and a list that isn't empty:
    // at(0) throws otherwise. Copy the application if it must outlast a scan or a removal.
    [[nodiscard]] const AppsApplication &app() const { return controller->inventory()->apps.at(0); }
    // Scans, ticks the application and asks for its removal plan.
    void review() const
    {
        // Leaves the controller idle with a pending plan. The wait after toggle() matters because
        // ticking may start loading related data, and the removal request has to come after that
        // load.
        scan();
        controller->toggle(app());
        settle();
        controller->requestRemoval();
        settle();
    }
};

// The rows form one sequence, not separate cases: each starts from the state the row before it
// left, so reordering them changes what is expected. A newly chosen key starts descending, except
// name, which starts ascending; pressing the current key flips the direction. From name ascending,
// size gives descending, size again ascending, and lastUsed then starts at descending.
TEST(AppsControllerTest, ChangeSortSelectsAKeyOrFlipsTheDirection)
{
    // The first field is the key to press; the other two are the sort and direction expected
    // afterwards.
    struct Case {
        AppsSort pressed;
        AppsSort sort;
        bool ascending;
    };
    // From the initial name, ascending.
    const Case cases[] = {
        {AppsSort::size, AppsSort::size, false},
        {AppsSort::size, AppsSort::size, true},
        {AppsSort::lastUsed, AppsSort::lastUsed, false},
        {AppsSort::installedAt, AppsSort::installedAt, false},
        {AppsSort::installedAt, AppsSort::installedAt, true},
        {AppsSort::name, AppsSort::name, true},
        {AppsSort::name, AppsSort::name, false},
        {AppsSort::lastUsed, AppsSort::lastUsed, false},
    };
    test::AppsFixture fixture;
    AppOperationCoordinator operations;
    // Runs without a preferences store and without a scan: sorting changes the controller's state
    // at once, so nothing here has to wait.
    AppsController controller(operations,
        AppsControllerDependencies::forConfiguration(
            fixture.configuration(), HomeLayout::forHome(fixture.home(), ::getuid()), nullptr));
    EXPECT_EQ(controller.sort(), AppsSort::name);
    EXPECT_TRUE(controller.ascending());
    for (const Case &c : cases) {
        controller.changeSort(c.pressed);
        EXPECT_EQ(controller.sort(), c.sort) << toString(c.pressed);
        EXPECT_EQ(controller.ascending(), c.ascending) << toString(c.pressed);
    }
}

// Scan, tick with related data, review, move to the Trash, book it, and Recover brings the
// application back into a rescanned list.
TEST(AppsControllerTest, RemovalRunsTheReviewedPlanBooksItAndPutBackRefreshesTheList)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ControllerHome home;
    AppsController &apps = *home.controller;
    home.scan();
    ASSERT_EQ(apps.inventory()->apps.size(), 1u);
    EXPECT_FALSE(apps.showingSavedList());
    // A search stays on through the removal and the rescan, and each time reads the new list.
    apps.setQuery(home.app().displayName);
    EXPECT_EQ(apps.apps().size(), 1u);

    // With the default settings this one call selects the application, opens its card and starts
    // loading its related data.
    apps.toggle(home.app());
    home.settle();
    // Ticking the app opened its card and preselected what may go with it.
    EXPECT_TRUE(apps.openAppRows().contains(home.app().id));
    ASSERT_TRUE(apps.associations().contains(home.app().id));
    // A reference into associations(), which the removal below empties, so it is read only before
    // then.
    const AppsAssociatedResult &related = apps.associations().at(home.app().id);
    // Adds up the expected selection independently of the controller, starting with the
    // application's own allocated size.
    std::int64_t bytes = home.app().size.allocatedBytes;
    for (const AppsAssociatedItem &item : related.items) {
        // An item is preselected only if all three hold: it is selected by default, it may be
        // removed and nothing protects it.
        if (item.defaultSelected && item.allowsRemoval && !item.protection) {
            EXPECT_TRUE(apps.selectedDataIDs().contains(item.id)) << item.id;
            bytes += item.size.allocatedBytes;
        }
    }
    ASSERT_FALSE(apps.selectedDataIDs().empty());
    EXPECT_EQ(apps.selectedBytes(), bytes);
    // The count covers the one ticked application plus its selected data items; with three items
    // it would be 4.
    EXPECT_EQ(apps.selectedCount(), 1 + static_cast<std::int64_t>(apps.selectedDataIDs().size()));

    apps.requestRemoval();
    // While a plan is being prepared, loadingAppID() holds this marker instead of an application's
    // id.
    EXPECT_EQ(apps.loadingAppID(), std::optional<std::string>(AppsController::preparing));
    home.settle();
    ASSERT_TRUE(apps.pendingPlan()) << apps.errorMessage().value_or("");
    // A copy, because its entry count is compared with the records long after the pending plan has
    // been confirmed.
    const AppsRemovalPlan plan = *apps.pendingPlan();

    AppsRemovalPlan other = plan;
    // Everything but the id still matches the pending plan, so the refusal below shows that the id
    // decides, not the contents.
    other.id = Uuid::random();
    apps.confirmRemoval(other);
    EXPECT_FALSE(apps.removing()) << "a plan that is not the pending one is ignored";
    ASSERT_TRUE(apps.pendingPlan());

    apps.confirmRemoval(plan);
    // Checked before any event runs: removing() must be true as soon as confirmRemoval() returns.
    EXPECT_TRUE(apps.removing());
    EXPECT_FALSE(apps.isOnlyReading()) << "Escape never stops a removal";
    home.settle();
    ASSERT_TRUE(apps.removalResult()) << apps.errorMessage().value_or("");
    // The count is of plan entries, so the application and its related data are included, and all
    // of them must have moved.
    EXPECT_EQ(apps.removalResult()->trashedCount(), static_cast<std::int64_t>(plan.entries.size()));
    EXPECT_TRUE(apps.showingRemovalDetails());
    EXPECT_TRUE(apps.selectedAppIDs().empty());
    EXPECT_TRUE(apps.selectedDataIDs().empty());
    ASSERT_TRUE(apps.inventory());
    // The test asks for no refresh here; the removal itself takes the application out of the list.
    EXPECT_TRUE(apps.inventory()->apps.empty());
    EXPECT_TRUE(apps.apps().empty());
    EXPECT_TRUE(apps.associations().empty());
    EXPECT_TRUE(apps.openAppRows().empty());
    EXPECT_FALSE(fs::exists(home.home.appID()));

    // Built from the same layout and configuration the controller was given, so these are the
    // files its removal wrote.
    const AppsRemovalRecords records = AppsRemovalRecords::forLayout(home.layout, home.home.configuration());
    const auto activity = ActivityLog::all(records.activityLog);
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity.front().feature, "Apps");
    // One removal makes one activity entry, whose item count is the number of plan entries.
    EXPECT_EQ(activity.front().items, static_cast<std::int64_t>(plan.entries.size()));
    // The journal is grouped so that everything moved by one removal comes back as one batch.
    const auto batches = RecoveryBatch::group(RecoveryJournal::current(records.recoveryJournal, records.trash));
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches.front().feature, "Apps");

    // Puts the files back through the journal, without the controller. It learns of this only
    // through the entryPutBack() calls below, which is why the list has to be scanned again.
    const auto restored = RecoveryJournal::putBack(
        batches.front(), records.recoveryJournal, AppsLocalTrashTransport::trashLocation(home.home.configuration()));
    EXPECT_TRUE(restored.failures.empty());
    apps.entryPutBack("Duplicates");
    EXPECT_FALSE(apps.scanning()) << "another feature's put back leaves the list alone";
    apps.entryPutBack("Apps");
    EXPECT_TRUE(apps.scanning());
    // A scan changes nothing on disk, so unlike the removal above it counts as work that Escape
    // may stop.
    EXPECT_TRUE(apps.isOnlyReading());
    home.settle();
    ASSERT_TRUE(apps.inventory());
    ASSERT_EQ(apps.inventory()->apps.size(), 1u);
    EXPECT_EQ(apps.inventory()->apps.front().id, home.app().id);
    ASSERT_EQ(apps.apps().size(), 1u);
    EXPECT_EQ(apps.apps().front().id, home.app().id);
    EXPECT_FALSE(apps.removalResult()) << "a new scan clears the last result";
}

// Recover hears of every entry's Trash path before the first move; when that record cannot be
// written nothing moves, and the page says why.
TEST(AppsControllerTest, ARemovalWhoseRecordCannotBeWrittenMovesNothing)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ControllerHome home;
    home.review();
    ASSERT_TRUE(home.controller->pendingPlan()) << home.controller->errorMessage().value_or("");
    const AppsRemovalRecords records = AppsRemovalRecords::forLayout(home.layout, home.home.configuration());
    // Done after the plan is ready and before it is confirmed, so planning succeeds and the
    // failure comes at the recording step.
    fs::create_directories(records.recoveryJournal + ".lock"); // no lock, so no record
    home.controller->confirmRemoval(*home.controller->pendingPlan());
    home.settle();

    const std::string error = home.controller->errorMessage().value_or("");
    // Only the fixed start and end of the sentence are compared; the reason between the
    // parentheses is left open.
    EXPECT_TRUE(error.starts_with("Recover couldn't save its record (")) << error;
    EXPECT_TRUE(error.ends_with("), so nothing more was moved.")) << error;
    EXPECT_FALSE(home.controller->removalResult());
    EXPECT_TRUE(fs::exists(home.home.appID()));
    EXPECT_TRUE(fs::exists(home.home.fixture / test::supportFolder));
    // Planning the names may make the Trash; nothing goes into it.
    for (const char *folder : {"Trash/files", "Trash/info"})
        EXPECT_FALSE(fs::exists(home.home.fixture / folder) && !fs::is_empty(home.home.fixture / folder)) << folder;
    // A removal that moved nothing must leave no activity entry either, and the list below keeps
    // its application.
    EXPECT_TRUE(ActivityLog::all(records.activityLog).empty());
    ASSERT_TRUE(home.controller->inventory());
    EXPECT_EQ(home.controller->inventory()->apps.size(), 1u);
}

// The quit stops waiting for the removal and the application leaves its event loop: nothing
// posted to the main thread runs any more, yet Recover and the activity history match what
// the removal moved.
TEST(AppsControllerTest, ARemovalThatOutlastsTheQuitStillRecordsWhatItMoved)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ControllerHome home;
    home.review();
    ASSERT_TRUE(home.controller->pendingPlan()) << home.controller->errorMessage().value_or("");
    // Taken before the confirmation, since the pending plan may not be there to count afterwards.
    const std::size_t entries = home.controller->pendingPlan()->entries.size();
    home.controller->confirmRemoval(*home.controller->pendingPlan());
    ASSERT_TRUE(home.controller->removing());
    // Blocks the main thread until the worker pool is empty, without running the event loop.
    // Whatever the records below contain was therefore written by the worker; a result posted to
    // this thread is still undelivered. Calling settle() here instead would hide a record that
    // depends on the main thread.
    blockingPool().waitForDone();

    const AppsRemovalRecords records = AppsRemovalRecords::forLayout(home.layout, home.home.configuration());
    const auto activity = ActivityLog::all(records.activityLog);
    ASSERT_EQ(activity.size(), 1u);
    EXPECT_EQ(activity.front().items, static_cast<std::int64_t>(entries));
    const auto recovered = RecoveryJournal::current(records.recoveryJournal, records.trash);
    // The journal holds one record for each plan entry, and the next check groups them into a
    // single batch.
    EXPECT_EQ(recovered.size(), entries);
    EXPECT_EQ(RecoveryBatch::group(recovered).size(), 1u);
    // Runs the event loop again, so the controller takes in the finished removal before the
    // fixture is torn down.
    home.settle();
}

// Both settings are the reverse of the defaults: ticking loads no related data, and a finished
// removal stays on the list. The steps build on each other, from a refused tick while busy to a
// scan that keeps the last result.
TEST(AppsControllerTest, SelectionRulesFollowTheSettingsAndTheBusyState)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    ControllerHome home(/*removeDataToo=*/false, /*stayOnList=*/true);
    AppsController &apps = *home.controller;
    home.scan();
    // A copy, so the same application can be passed to the controller throughout, whatever happens
    // to the inventory.
    const AppsApplication app = home.app();

    apps.toggle(app);
    EXPECT_TRUE(apps.selectedAppIDs().contains(app.id));
    EXPECT_TRUE(apps.openAppRows().empty()) << "without the setting no related data is loaded";
    EXPECT_TRUE(apps.selectedDataIDs().empty());

    // Opening the card loads the related data even with the setting off. The load is still running
    // during the next calls, which is what makes the controller busy.
    apps.expand(app);
    EXPECT_EQ(apps.loadingAppID(), std::optional(app.id));
    apps.toggle(app); // busy: refused
    apps.refresh(false); // busy: refused
    // Had the second toggle() been accepted, it would have unticked the application.
    EXPECT_TRUE(apps.selectedAppIDs().contains(app.id));
    EXPECT_FALSE(apps.scanning());
    home.settle();
    ASSERT_TRUE(apps.associations().contains(app.id));
    // A copy, so its items can be ticked again later without looking them up in the controller.
    const AppsAssociatedResult related = apps.associations().at(app.id);
    ASSERT_FALSE(related.items.empty());

    // A hand-ticked item goes when its application is unticked.
    apps.toggleItem(related.items.front());
    EXPECT_TRUE(apps.selectedDataIDs().contains(related.items.front().id));
    apps.toggle(app);
    EXPECT_TRUE(apps.selectedAppIDs().empty());
    EXPECT_TRUE(apps.selectedDataIDs().empty());

    // Closing a card keeps its data; opening it again loads nothing.
    apps.expand(app);
    EXPECT_FALSE(apps.openAppRows().contains(app.id));
    apps.expand(app);
    // Checked without waiting: a second load would already show the application's id here.
    EXPECT_FALSE(apps.loadingAppID());
    EXPECT_TRUE(apps.associations().contains(app.id));

    // Only related data: the plan clears data and leaves the application.
    apps.toggleItem(related.items.front());
    // The application was unticked above, so the selection is one data item and nothing else.
    apps.requestRemoval();
    home.settle();
    ASSERT_TRUE(apps.pendingPlan()) << apps.errorMessage().value_or("");
    // The intent follows from the selection: data without its application is cleared, not treated
    // as an uninstall.
    EXPECT_EQ(apps.pendingPlan()->intent, AppsRemovalIntent::clearAssociatedData);
    apps.confirmRemoval(*apps.pendingPlan());
    home.settle();
    ASSERT_TRUE(apps.removalResult());
    // The result is kept, but its details don't open by themselves.
    EXPECT_FALSE(apps.showingRemovalDetails()) << "the user asked to stay on the list";
    ASSERT_TRUE(apps.inventory());
    EXPECT_EQ(apps.inventory()->apps.size(), 1u);
    EXPECT_TRUE(fs::exists(home.home.appID()));

    // A scan clears a pending plan, the selection and the result unless asked to keep it.
    apps.refresh(true);
    home.settle();
    // refresh(true) spares the result only; the loaded related data and the open cards go as in
    // any scan.
    EXPECT_TRUE(apps.removalResult());
    EXPECT_TRUE(apps.associations().empty());
    EXPECT_TRUE(apps.openAppRows().empty());
}

// With nothing selected, requestRemoval() must return without a trace: no notice, no loading
// marker, no plan and no error.
TEST(AppsControllerTest, NothingToReviewPublishesNothing)
{
    test::AppsFixture fixture;
    AppOperationCoordinator operations;
    AppsController controller(operations,
        AppsControllerDependencies::forConfiguration(
            fixture.configuration(), HomeLayout::forHome(fixture.home(), ::getuid()), nullptr));
    int changes = 0;
    // The connection is direct, so a notice sent inside requestRemoval() is counted before the
    // call returns and no wait is needed.
    QObject::connect(&controller, &AppsController::changed, [&] { ++changes; });
    controller.requestRemoval(); // nothing selected, no inventory
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(controller.loadingAppID());
    EXPECT_FALSE(controller.pendingPlan());
    EXPECT_FALSE(controller.errorMessage());
}

} // namespace
} // namespace quarnvel

namespace quarnvel {
namespace {

// The page's controller over a fixture home with one application, its Startup section over
// fake engines that list an item of that application and one of nobody's.
struct StartupHome {
    test::RemovalHome home;
    // Declared before the controller, so the fakes outlive the work that uses them.
    test::StartupFakes fakes;
    AppOperationCoordinator operations;
    std::unique_ptr<AppsController> controller;

    StartupHome()
    {
        AppsStartupItem owned = test::startupItem("Example Helper");
        // Ties this item to the fixture's application by its location; removing that application
        // should later drop this item and keep the other.
        owned.associatedAppURL = home.appID();
        owned.url.reset();
        AppsStartupItem other = test::startupItem("Other");
        other.url.reset();
        fakes.setItems({owned, other});
        AppsControllerDependencies dependencies = AppsControllerDependencies::forConfiguration(
            home.configuration(), HomeLayout::forHome(home.fixture.home(), ::getuid()), nullptr);
        // Only the startup engines are replaced; scanning and removal still work on the fixture
        // home. It has to happen before the controller takes the dependencies over.
        dependencies.startup = fakes.dependencies();
        controller = std::make_unique<AppsController>(operations, std::move(dependencies));
    }
    void settle() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isBusy(); }, 60'000));
    }
};

// Startup scans and startup changes both make the page busy, but Escape may stop only the scan.
// Quitting may stop the change too.
TEST(AppsControllerTest, StartupWorkCountsAsThePagesWorkAndEscapeStopsOnlyItsScan)
{
    StartupHome s;
    AppsController &apps = *s.controller;
    AppsStartupController &startup = apps.startup();
    int notices = 0;
    QObject::connect(&apps, &AppsController::changed, [&] { ++notices; });

    // Keeps the fake scan from finishing, so the busy state can be checked with no race against
    // its end.
    s.fakes.state->holdScan = true;
    startup.refresh(AppsInventoryResult {});
    EXPECT_GT(notices, 0) << "the child's notices are the page's";
    EXPECT_TRUE(apps.isBusy());
    EXPECT_TRUE(apps.isOnlyReading());
    apps.refresh(false);
    EXPECT_FALSE(apps.scanning()) << "refresh waits for the startup scan";
    // The scan is still held, so settle() can succeed only because cancel() ended it.
    apps.cancel();
    s.settle();
    EXPECT_FALSE(startup.result()) << "Escape stopped the startup scan";
    // A scan the user stopped is no failure, so it leaves no error, unlike the interrupted change
    // at the end.
    EXPECT_FALSE(startup.errorMessage());

    s.fakes.state->holdScan = false;
    startup.refresh(AppsInventoryResult {});
    s.settle();
    ASSERT_TRUE(startup.result());
    // Follows the same pattern as a removal: request() prepares a plan, and confirm() takes that
    // pending plan.
    startup.request(startup.result()->items[0], AppsStartupAction::setEnabled(false));
    s.settle();
    ASSERT_TRUE(startup.pendingPlan());
    s.fakes.state->holdExecute = true;
    startup.confirm(*startup.pendingPlan());
    EXPECT_TRUE(apps.isBusy());
    EXPECT_FALSE(apps.isOnlyReading()) << "Escape never stops a startup change";

    // Quitting: the page's own task ends first, then the startup change is stopped.
    QFuture<void> stopped = apps.stopAndWait();
    // stopAndWait() returns a future without blocking, so the held change is still running at this
    // point.
    EXPECT_TRUE(startup.changing());
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }));
    EXPECT_FALSE(startup.changing());
    // A change cut short may have been partly made, so its message stays, where the cancelled scan
    // left none.
    EXPECT_EQ(startup.errorMessage(), AppsStartupController::interrupted);
}

// After a removal the startup list must lose the removed application's item without another
// startup scan, and keep the item that doesn't belong to it.
TEST(AppsControllerTest, ARemovalPrunesTheRemovedApplicationsStartupItems)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    StartupHome s;
    AppsController &apps = *s.controller;
    apps.refresh(false);
    s.settle();
    ASSERT_TRUE(apps.inventory()) << apps.errorMessage().value_or("");
    apps.startup().refresh(*apps.inventory());
    s.settle();
    // Both items must be listed first; otherwise the single item left at the end would prove
    // nothing.
    ASSERT_EQ(apps.startup().result()->items.size(), 2u);

    apps.toggle(apps.inventory()->apps.at(0));
    s.settle();
    apps.requestRemoval();
    s.settle();
    ASSERT_TRUE(apps.pendingPlan()) << apps.errorMessage().value_or("");
    apps.confirmRemoval(*apps.pendingPlan());
    s.settle();
    ASSERT_TRUE(apps.removalResult()) << apps.errorMessage().value_or("");
    ASSERT_EQ(apps.startup().result()->items.size(), 1u);
    EXPECT_EQ(apps.startup().result()->items[0].displayName, "Other");
}

} // namespace
} // namespace quarnvel
