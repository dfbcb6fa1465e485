/*
 * Checks how the Apps page and its updates child work together, over a real fixture home with fake
 * update work. The child's checks and installations count in the page's busy state, and the list
 * it takes after an installation can replace the page's inventory. In the other direction, a
 * removal on the page takes the application's row out of the updates list. The fake can hold a
 * check or an installation open, so the tests can look at states that would otherwise pass too
 * quickly.
 */
#include "apps/controller/AppsController.h"
#include "apps/controller/AppsUpdatesFake.h"
#include "apps/inventory/AppsRemovalFixture.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"

#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel::test {
namespace {

// The Apps controller over a fixture home, its updates child on fake update work.
struct UpdatingHome {
    // First, because layout and preferences are built from it; the controller comes last, so it is
    // destroyed before the fake and the coordinator.
    RemovalHome home;
    HomeLayout layout = HomeLayout::forHome(home.fixture.home(), ::getuid());
    std::shared_ptr<PropertyListStore> preferences
        = std::make_shared<PropertyListStore>(home.fixture.root() + "/preferences.plist");
    AppsUpdatesFake fake;
    AppOperationCoordinator operations;
    std::unique_ptr<AppsController> controller;

    UpdatingHome()
    {
        AppsControllerDependencies dependencies
            = AppsControllerDependencies::forConfiguration(home.configuration(), layout, preferences);
        // Replaces the update work alone, before the controller takes the dependencies; scans and
        // removals still use the fixture's files.
        dependencies.updateDependencies = fake.dependencies();
        controller = std::make_unique<AppsController>(operations, std::move(dependencies));
    }
    void settle() const
    {
        // Waits for the page and for the updates child's own operation, so no update work is left
        // running when the next step starts.
        EXPECT_TRUE(
            QTest::qWaitFor([this] { return !controller->isBusy() && !controller->updates().hasOperation(); }, 60'000));
    }
    void scan() const
    {
        controller->refresh(false);
        settle();
        ASSERT_TRUE(controller->inventory()) << controller->errorMessage().value_or("");
    }
    // The inventory's one application as an update row.
    [[nodiscard]] AppsUpdateEntry entry() const
    {
        // Starts from a ready-made row, then takes over the scanned application and its id, so the
        // row and the inventory mean the same application. Needs a finished scan that found one.
        AppsUpdateEntry entry = updateEntry("Example");
        entry.application = controller->inventory()->apps.at(0);
        entry.id = entry.application.id;
        return entry;
    }
};

// A check may be stopped by Escape and an installation may not, yet both keep the page from
// scanning.
TEST(AppsControllerUpdatesTest, TheUpdatesChildCountsInTheBusyStateAndEscapeStopsOnlyItsCheck)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    UpdatingHome home;
    AppsController &apps = *home.controller;
    AppsUpdatesController &updates = apps.updates();
    int notices = 0;
    QObject::connect(&apps, &AppsController::changed, [&] { ++notices; });

    // The first flag holds the check and the second the installation.
    home.fake.hold(true, false);
    updates.refresh(std::nullopt);
    EXPECT_GT(notices, 0) << "the child's changes are the page's";
    EXPECT_TRUE(apps.isBusy());
    EXPECT_TRUE(apps.isOnlyReading());
    apps.refresh(false);
    EXPECT_FALSE(apps.scanning()) << "refused while the updates are checked";
    apps.cancel(); // Escape
    home.settle();
    EXPECT_FALSE(updates.checking());
    EXPECT_FALSE(updates.errorMessage());

    home.fake.hold(false, true);
    // The review is ready as soon as request() returns, so it can be confirmed without a wait.
    updates.request({updateEntry("Viewer")}, {});
    updates.confirm(*updates.pendingReview());
    EXPECT_TRUE(apps.isBusy());
    EXPECT_FALSE(apps.isOnlyReading()) << "Escape never stops an installation";
    apps.refresh(false);
    EXPECT_FALSE(apps.scanning());
    // Escape can't end the installation, so the fake has to let it go before settle() can succeed.
    home.fake.release();
    home.settle();
    EXPECT_EQ(updates.receipts().size(), 1U);
}

// The updates child hands the page a list through onInventory(). The page takes it when idle, but
// during its own scan or removal it must keep the list it has.
TEST(AppsControllerUpdatesTest, TheListTheUpdatesTookIsAdoptedUnlessTheAppsPageIsScanningOrRemoving)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    UpdatingHome home;
    AppsController &apps = *home.controller;
    home.scan();
    // After an installation that updated something, the re-check's list becomes the page's.
    apps.toggle(apps.inventory()->apps.at(0));
    home.settle();
    ASSERT_FALSE(apps.selectedAppIDs().empty());
    // Uses the row of the scanned application, which is also ticked, so the selection has
    // something to lose when the new list arrives.
    apps.updates().request({home.entry()}, {});
    apps.updates().confirm(*apps.updates().pendingReview());
    home.settle();
    ASSERT_TRUE(apps.inventory());
    EXPECT_TRUE(apps.inventory()->apps.empty()) << "the fake re-check found no applications";
    EXPECT_TRUE(apps.selectedAppIDs().empty());
    EXPECT_TRUE(apps.selectedDataIDs().empty());
    EXPECT_TRUE(apps.openAppRows().empty());
    EXPECT_TRUE(apps.associations().empty());
    EXPECT_FALSE(apps.showingSavedList());

    // While the page scans, and while it removes, the hook changes nothing.
    home.scan();
    // Recognized by its id: if the page adopted this list, inventory() would carry the same id.
    const AppsInventoryResult fresh;
    apps.refresh(false);
    ASSERT_TRUE(apps.scanning());
    apps.updates().onInventory(fresh);
    // The earlier list stays available during a scan, so there is an inventory to compare here.
    EXPECT_NE(apps.inventory()->id, fresh.id);
    home.settle();

    apps.toggle(apps.inventory()->apps.at(0));
    home.settle();
    apps.requestRemoval();
    home.settle();
    ASSERT_TRUE(apps.pendingPlan());
    apps.confirmRemoval(*apps.pendingPlan());
    ASSERT_TRUE(apps.removing());
    apps.updates().onInventory(fresh);
    EXPECT_NE(apps.inventory()->id, fresh.id);
    home.settle();
}

// The row is dropped by the removal itself; the test asks for no second check.
TEST(AppsControllerUpdatesTest, ARemovedApplicationLeavesTheUpdatesList)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    UpdatingHome home;
    AppsController &apps = *home.controller;
    home.scan();
    // Sets the fake's answer before the check starts: one row for the fixture's application and
    // one for another that must survive.
    home.fake.answerScan(scanResult({home.entry(), updateEntry("Other")}));
    apps.updates().refresh(*apps.inventory());
    home.settle();
    ASSERT_EQ(apps.updates().entries().size(), 2U);

    apps.toggle(apps.inventory()->apps.at(0));
    home.settle();
    apps.requestRemoval();
    home.settle();
    apps.confirmRemoval(*apps.pendingPlan());
    home.settle();
    ASSERT_TRUE(apps.inventory());
    EXPECT_TRUE(apps.inventory()->apps.empty());
    ASSERT_EQ(apps.updates().entries().size(), 1U);
    EXPECT_EQ(apps.updates().entries()[0]->application.displayName, "Other");
}

// Quitting ends the page's scan first and the updates check second. The listener records the order
// in which they end, not the order in which they were asked to stop.
TEST(AppsControllerUpdatesTest, StopAndWaitEndsThePagesWorkBeforeTheUpdatesCheck)
{
    QV_NEEDS_UNPRIVILEGED_ACCOUNT();
    UpdatingHome home;
    AppsController &apps = *home.controller;
    std::vector<std::string> ended;
    bool scanning = false;
    bool checking = false;
    QObject::connect(&apps, &AppsController::changed, [&] {
        // std::exchange stores the new state and returns the old one, so an end is noted once,
        // when true turns to false. Later notices find false already stored and add nothing.
        if (std::exchange(scanning, apps.scanning()) && !scanning)
            ended.push_back("scan");
        if (std::exchange(checking, apps.updates().checking()) && !checking)
            ended.push_back("check");
    });
    // A held check can't finish by itself before the scan and spoil the order.
    home.fake.hold(true, false);
    // The page's scan must start first, as refresh() is refused while a check is running.
    apps.refresh(false);
    apps.updates().refresh(std::nullopt); // the updates controller does not wait for the page's scan
    ASSERT_TRUE(apps.scanning());
    ASSERT_TRUE(apps.updates().checking());
    QFuture<void> stopped = apps.stopAndWait();
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 60'000));
    EXPECT_EQ(ended, (std::vector<std::string> {"scan", "check"}));
    // Once both have ended, the shared coordinator must have no operation left open.
    EXPECT_FALSE(home.operations.active());
}

} // namespace
} // namespace quarnvel::test
