/*
 * Drives the application updates controller through checks, planned updates and refreshes of the
 * package lists, with fake work behind it and a real coordinator that admits one exclusive
 * operation at a time. A check takes an inventory unless it is given one, scans it and replaces
 * the rows. An update is requested, planned into a review, confirmed with that same review, run
 * item by item into receipts, and followed by a new check if something was updated. The tests
 * script the fake's answers before starting work, hold it where they need to look at a state in
 * between, and wait for the event loop before reading the outcome.
 */
#include "apps/controller/AppsUpdatesController.h"

#include "apps/controller/AppsUpdatesFake.h"
#include "apps/inventory/AppsFixture.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel::test {
namespace {

// Written out in full here, so a change to the sentence the user sees has to be made on purpose in
// both places.
const std::string recheckFailed = "The update finished, but the list couldn't be refreshed. Scan again to try again.";

// The controller over fake update work and a real coordinator, with its ignore list in a
// temporary preferences file.
struct UpdatesHome {
    TemporaryFolder folder;
    std::shared_ptr<PropertyListStore> preferences = std::make_shared<PropertyListStore>(folder / "preferences.plist");
    AppsUpdatesFake fake;
    AppOperationCoordinator operations;
    // Has to stay last: make() uses the preferences, the fake and the coordinator, and members are
    // initialised in the order they are declared. The reverse order of destruction also lets the
    // coordinator outlive the controller.
    std::unique_ptr<AppsUpdatesController> controller = make();

    // Another controller made here shares the preferences store, which is how the tests show that
    // the ignore list outlives the controller that wrote it.
    [[nodiscard]] std::unique_ptr<AppsUpdatesController> make()
    {
        return std::make_unique<AppsUpdatesController>(
            operations, AppsConfiguration {}, AppsUpdateEnvironment {}, preferences, fake.dependencies());
    }
    void settle() const
    {
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->hasOperation(); }, 30'000));
        // Being idle is not enough. An admission that was not given back would turn away every
        // later exclusive operation.
        EXPECT_FALSE(operations.active()) << "the admission was kept";
    }
    void check(std::vector<AppsUpdateEntry> entries)
    {
        // Replaces the scripted scans instead of adding to them, so the check below gets exactly
        // these rows.
        fake.with([&](AppsUpdatesFake::State &state) { state.scans = {scanResult(std::move(entries))}; });
        controller->refresh(AppsInventoryResult {});
        settle();
    }
    [[nodiscard]] std::vector<std::string> shown() const
    {
        std::vector<std::string> names;
        // The entries are pointers into what the controller holds, so the names are copied out and
        // stay valid when its rows change.
        for (const AppsUpdateEntry *entry : controller->entries())
            names.push_back(entry->application.displayName);
        return names;
    }
};

TEST(AppsUpdatesControllerTest, ACheckRunsOnceAndKeepsTheLastGoodResult)
{
    UpdatesHome home;
    AppsUpdatesController &controller = *home.controller;
    // The first flag holds scans and the second holds executions. Here the scan is held so that
    // the progress in the middle of a check can be seen.
    home.fake.hold(true, false);
    home.fake.answerScan(scanResult({updateEntry("Viewer")}));
    controller.refresh(std::nullopt);
    EXPECT_TRUE(controller.checking());
    EXPECT_EQ(controller.progress(), "Finding your apps");
    // Both calls arrive during the first check and must add nothing, so the log below has one
    // "inventory" and one "scan".
    controller.refresh(std::nullopt);
    controller.loadIfNeeded(std::nullopt);
    // This text names the application being looked at, so it can only be seen once the inventory
    // is done and the scan is under way.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controller.progress() == "Looking at Viewer"; }, 10'000));
    home.fake.release();
    home.settle();
    EXPECT_EQ(home.fake.calls(), (std::vector<std::string> {"inventory", "scan"}));
    ASSERT_TRUE(controller.result());
    EXPECT_EQ(home.shown(), std::vector<std::string> {"Viewer"});

    // With an inventory no inventory is taken; a failure keeps the rows and says why.
    home.fake.with([](AppsUpdatesFake::State &state) {
        state.scans = {std::unexpected(AppsUpdateError::network("Could not connect to the server."))};
    });
    controller.refresh(AppsInventoryResult {});
    EXPECT_EQ(controller.progress(), "Checking for updates");
    home.settle();
    EXPECT_EQ(controller.errorMessage(), "Could not connect to the server.");
    EXPECT_EQ(home.shown(), std::vector<std::string> {"Viewer"});
    controller.loadIfNeeded(std::nullopt);
    EXPECT_FALSE(controller.checking()) << "a result is there";

    // A cancelled check says nothing; a new check drops a waiting review.
    controller.request({updateEntry("Viewer")}, {});
    ASSERT_TRUE(controller.pendingReview());
    home.fake.hold(true, false);
    controller.refresh(AppsInventoryResult {});
    EXPECT_FALSE(controller.pendingReview());
    // The network error has to be gone before the cancel, otherwise the same check after settle()
    // could not tell whether cancelling adds a message of its own.
    EXPECT_FALSE(controller.errorMessage());
    controller.cancel();
    home.settle();
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_FALSE(controller.checking());
    EXPECT_EQ(home.shown(), std::vector<std::string> {"Viewer"});
}

TEST(AppsUpdatesControllerTest, ReleasedWhileCheckingStillGivesTheAdmissionBack)
{
    UpdatesHome home;
    home.fake.hold(true, false);
    home.controller->refresh(std::nullopt);
    EXPECT_EQ(home.operations.active(), AppOperationKind::updatesCheck);
    // Destroys the controller in the middle of its check. settle() cannot be used from here on,
    // since it asks the controller, so the wait looks at the coordinator alone.
    home.controller.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !home.operations.active(); }, 10'000));
}

TEST(AppsUpdatesControllerTest, RowsFollowTheIgnoreListFilterSearchAndSort)
{
    UpdatesHome home;
    AppsUpdatesController &controller = *home.controller;
    auto oldest = updateEntry("Zeta", "com.example.zeta", 10);
    // An hour after the epoch is about as old as a date can be, yet it must still count as newer
    // than no date at all.
    oldest.application.lastUsed = Date {} + std::chrono::hours(1);
    auto elsewhere = updateEntry("App 9", "com.example.other", 5);
    // The three fields are changed together so that the row stays consistent. It now shares its
    // name with another "App 9" but has its own id, which is what the ties below are decided on.
    elsewhere.id = elsewhere.application.id = elsewhere.application.url = "/Applications/Other/App 9.app";
    // The numbers are sizes. Three rows share size 5 to force ties, two share a bundle identifier,
    // and Beta has no identifier at all.
    home.check({updateEntry("app 10", "com.example.shared", 5), updateEntry("App 9", "com.example.shared", 5),
        updateEntry("Beta", std::nullopt, 20), oldest,
        updateEntry("Current", "com.example.current", 1, AppsUpdateCheckStatus::upToDate), elsewhere});
    // Only the identifier held by both "app 10" and one "App 9" counts as duplicated. Beta's
    // missing identifier is not reported.
    EXPECT_EQ(controller.duplicatedBundleIDs(), std::set<std::string> {"com.example.shared"});
    // Case-insensitive, numbers by value; equal names by id.
    EXPECT_EQ(home.shown(), (std::vector<std::string> {"App 9", "App 9", "app 10", "Beta", "Current", "Zeta"}));
    // The other "App 9" has the id "/Applications/App 9.app", which sorts before this one because
    // "A" comes before "O".
    EXPECT_EQ(controller.entries()[1]->id, "/Applications/Other/App 9.app");

    struct Case {
        AppsSort pressed;
        bool ascending;
        std::vector<std::string> shown;
    };
    const Case cases[] = {
        // Size descending; ties by name descending, then id ascending.
        {AppsSort::size, false, {"Beta", "Zeta", "app 10", "App 9", "App 9", "Current"}},
        {AppsSort::size, true, {"Current", "App 9", "App 9", "app 10", "Zeta", "Beta"}},
        // A missing date is the oldest.
        {AppsSort::lastUsed, false, {"Zeta", "Current", "Beta", "app 10", "App 9", "App 9"}},
        {AppsSort::name, true, {"App 9", "App 9", "app 10", "Beta", "Current", "Zeta"}},
    };
    // The presses build on each other, so the order of the rows matters. Size starts descending, a
    // second press on it turns it ascending, last used starts descending, and name starts
    // ascending again.
    for (const Case &c : cases) {
        controller.changeSort(c.pressed);
        EXPECT_EQ(controller.ascending(), c.ascending);
        EXPECT_EQ(home.shown(), c.shown) << toString(c.pressed);
    }

    // Coming back from name, size starts descending once more: Beta 20, Zeta 10, then the three
    // rows of size 5. The names run backwards there, yet the two "App 9" rows keep ascending ids,
    // which puts the one under Other at index 4.
    controller.changeSort(AppsSort::size);
    EXPECT_EQ(controller.entries()[4]->id, "/Applications/Other/App 9.app") << "ids ascend in either direction";
    controller.changeSort(AppsSort::name);

    // The spaces around the query are ignored and case does not matter. Beta's id contains
    // "/Applications/", so its absence shows that the id is not searched.
    controller.setQuery("  app ");
    controller.setFilter(AppsUpdateFilter::outdated);
    EXPECT_EQ(home.shown(), (std::vector<std::string> {"App 9", "App 9", "app 10"}));
    controller.setQuery("");
    controller.setFilter(AppsUpdateFilter::all);

    // Nothing ignored: the ignored view is empty. One shared identifier hides both rows;
    // a row without an identifier is ignored under its id.
    controller.setShowingIgnored(true);
    EXPECT_TRUE(controller.entries().empty());
    controller.setShowingIgnored(false);
    controller.setIgnored(*controller.entries()[2], true); // app 10
    // A freshly built entry works as well as one from the list, because what gets stored is its id
    // or identifier and not the row itself.
    controller.setIgnored(updateEntry("Beta"), true);
    // Taking an entry off the list that was never on it must leave the list as it is.
    controller.setIgnored(updateEntry("Nobody", "com.example.absent"), false);
    // The "App 9" still shown is the one under Other. Its identifier is its own, so ignoring the
    // shared one does not touch it.
    EXPECT_EQ(home.shown(), (std::vector<std::string> {"App 9", "Current", "Zeta"}));
    controller.setShowingIgnored(true);
    EXPECT_EQ(home.shown(), (std::vector<std::string> {"App 9", "app 10", "Beta"}));

    const auto stored = home.preferences->value(AppsUpdatesController::ignoredKey);
    ASSERT_TRUE(stored);
    // Two stored strings stand for three hidden rows. They are in sorted order, with "/" before
    // "c", so the stored value can be compared as a whole.
    EXPECT_EQ(*stored, PlistValue(PlistValue::Array {"/Applications/Beta.app", "com.example.shared"}));
    // A new controller has run no check, so what it reports as ignored has to come from the
    // preferences.
    EXPECT_EQ(home.make()->ignored(), (std::set<std::string> {"/Applications/Beta.app", "com.example.shared"}));

    // Removed applications go; nothing removed or nothing checked changes nothing.
    controller.setShowingIgnored(false);
    controller.forget({});
    // Zeta leaves the rows. Beta and the two rows with the shared identifier were hidden already
    // and stay so.
    controller.forget({"/Applications/Zeta.app"});
    EXPECT_EQ(home.shown(), (std::vector<std::string> {"App 9", "Current"}));
    home.make()->forget({"/Applications/Zeta.app"});
}

TEST(AppsUpdatesControllerTest, StoredIgnoreListsThatAreNotStringArraysReadAsEmpty)
{
    // The first value is a bare string and the second an array with a number in it. One wrong
    // element voids the whole list, so the valid "com.example.one" beside the 7 is not kept
    // either.
    const PlistValue stored[] = {
        PlistValue("com.example.one"),
        PlistValue(PlistValue::Array {"com.example.one", 7}),
    };
    for (const PlistValue &value : stored) {
        UpdatesHome home;
        ASSERT_TRUE(home.preferences->setValue(AppsUpdatesController::ignoredKey, value));
        EXPECT_TRUE(home.make()->ignored().empty());
    }
    // The counterpart to the loop: the same identifier in a proper array is read, so the empty
    // lists above come from the shape of the value.
    UpdatesHome home;
    ASSERT_TRUE(home.preferences->setValue(
        AppsUpdatesController::ignoredKey, PlistValue(PlistValue::Array {"com.example.one"})));
    EXPECT_EQ(home.make()->ignored(), std::set<std::string> {"com.example.one"});
}

TEST(AppsUpdatesControllerTest, AFixtureWithoutInjectedWorkRefusesBothWaysOfChecking)
{
    AppsFixture fixture;
    AppOperationCoordinator operations;
    // Built with no preferences store and no injected work. The controller must still come up and
    // answer each check with an error instead of running real work.
    AppsUpdatesController controller(
        operations, fixture.configuration(), AppsUpdateEnvironment {}, nullptr, std::nullopt);
    // Runs once without an inventory and once with one, because the two start at different steps
    // and both have to be refused.
    for (const std::optional<AppsInventoryResult> &inventory :
        {std::optional<AppsInventoryResult>(), std::optional(AppsInventoryResult {})}) {
        controller.refresh(inventory);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !controller.checking(); }, 10'000));
        EXPECT_EQ(controller.errorMessage(),
            "Fixture controllers require explicitly injected contained update dependencies.");
    }
}

TEST(AppsUpdatesControllerTest, AReviewIsMadeOnlyWhenEveryEntryPlans)
{
    UpdatesHome home;
    AppsUpdatesController &controller = *home.controller;
    const AppsFormulaUpdate wget {"wget", "1.21", "1.24", "/opt/homebrew/bin/brew"};
    controller.request({}, {});
    EXPECT_FALSE(controller.pendingReview());

    // Formulas need no plan, so a request with formulas alone yields a review whose plans are
    // empty.
    controller.request({}, {wget});
    ASSERT_TRUE(controller.pendingReview());
    EXPECT_TRUE(controller.pendingReview()->plans.empty());
    EXPECT_EQ(controller.pendingReview()->formulas, std::vector {wget});

    home.fake.with([](AppsUpdatesFake::State &state) {
        state.planFailures.emplace("/Applications/Beta.app",
            AppsUpdateError::refused("The application changed since the update check. Refresh before continuing."));
    });
    // Alpha could be planned, but a partial review is not offered: one refusal drops the whole
    // request and its reason becomes the error.
    controller.request({updateEntry("Alpha"), updateEntry("Beta")}, {});
    EXPECT_FALSE(controller.pendingReview());
    EXPECT_EQ(controller.errorMessage(), "The application changed since the update check. Refresh before continuing.");

    // Beta's failure is still scripted, but only requested entries are planned. The request that
    // works also clears the earlier error.
    controller.request({updateEntry("Alpha")}, {});
    ASSERT_TRUE(controller.pendingReview());
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_EQ(controller.pendingReview()->plans.at(0).entry.id, "/Applications/Alpha.app");
}

TEST(AppsUpdatesControllerTest, AConfirmedReviewUpdatesEachItemThenChecksAgain)
{
    UpdatesHome home;
    AppsUpdatesController &controller = *home.controller;
    const AppsFormulaUpdate wget {"wget", "1.21", "1.24", "/opt/homebrew/bin/brew"};
    std::vector<std::string> adopted; // calls seen when the new inventory arrived
    // Copies the call log at the moment the inventory is handed over. If its last entry is
    // "inventory" then, the scan had not started yet.
    controller.onInventory = [&](const AppsInventoryResult &) { adopted = home.fake.calls(); };
    home.fake.with([](AppsUpdatesFake::State &state) {
        state.planFailures.emplace("/Applications/Beta.app", AppsUpdateError::refused("Beta changed."));
        state.scans = {scanResult({updateEntry("Alpha", std::nullopt, 0, AppsUpdateCheckStatus::upToDate)})};
    });
    // Beta plans at review but not when it runs.
    controller.request({updateEntry("Alpha"), updateEntry("Beta"), updateEntry("Gamma")}, {wget});
    // Planning stops at the first refusal, so this request logs "plan Alpha" and "plan Beta" but
    // never gets to Gamma.
    ASSERT_FALSE(controller.pendingReview());
    home.fake.with([](AppsUpdatesFake::State &state) { state.planFailures.clear(); });
    controller.request({updateEntry("Alpha"), updateEntry("Beta"), updateEntry("Gamma")}, {wget});
    // A copy, because the controller lets go of its pending review on confirm and the test still
    // passes this one in again afterwards.
    const AppsUpdateReview review = *controller.pendingReview();
    // Scripted only after the review exists, so the refusal can be met only when each item is
    // planned again just before it runs.
    home.fake.with([](AppsUpdatesFake::State &state) {
        state.planFailures.emplace("/Applications/Beta.app", AppsUpdateError::refused("Beta changed."));
        state.executions.emplace("/Applications/Gamma.app",
            AppsUpdateExecutionResult {
                AppsUpdateExecutionStatus::openedExternal, "Finish the update in the App Store."});
    });

    AppsUpdateReview other = review;
    other.id = Uuid::random();
    controller.confirm(other);
    EXPECT_FALSE(controller.installing()) << "not the pending review";

    // Another exclusive operation holds the gate: the review stays.
    const auto busy = home.operations.begin(AppOperationKind::appsRemoval, AppOperationAccess::exclusive);
    controller.confirm(review);
    EXPECT_FALSE(controller.installing());
    EXPECT_TRUE(controller.pendingReview());
    home.operations.end(*busy);

    controller.confirm(review);
    // The second confirm finds no pending review and must do nothing. A second run would show up
    // as repeated "execute" entries in the log below.
    controller.confirm(review);
    EXPECT_TRUE(controller.installing());
    EXPECT_FALSE(controller.pendingReview());
    EXPECT_EQ(home.operations.exclusive(), AppOperationKind::updatesInstall);
    // A check asked for during an install is turned away. The one "inventory" and "scan" in the
    // log belong to the check that follows the update.
    controller.refresh(std::nullopt);
    EXPECT_FALSE(controller.checking());
    home.settle();

    // The first five plans come from the two requests. In the run itself each application is
    // planned and then executed, Beta is planned and refused without an "execute", the formula
    // comes after the applications, and the new check comes last.
    EXPECT_EQ(home.fake.calls(),
        (std::vector<std::string> {"plan Alpha", "plan Beta", "plan Alpha", "plan Beta", "plan Gamma", "plan Alpha",
            "execute Alpha", "plan Beta", "plan Gamma", "execute Gamma", "formula wget", "inventory", "scan"}));
    EXPECT_EQ(adopted.back(), "inventory") << "the owner gets the list before it is checked";
    const auto &receipts = controller.receipts();
    // One receipt for each item in the order asked for, applications before formulas. A refused
    // item and one handed to another program get theirs too.
    ASSERT_EQ(receipts.size(), 4U);
    EXPECT_EQ(receipts[0].itemID, "/Applications/Alpha.app");
    EXPECT_EQ(receipts[1].result, (AppsUpdateExecutionResult {AppsUpdateExecutionStatus::failed, "Beta changed."}));
    EXPECT_EQ(receipts[2].result.status, AppsUpdateExecutionStatus::openedExternal);
    // A formula has no path of its own, so its id joins the brew path and the name with a null
    // character. It is added as a single char because a string literal would end at the null.
    EXPECT_EQ(receipts[3].itemID, std::string("/opt/homebrew/bin/brew") + '\0' + "wget");
    EXPECT_EQ(receipts[3].name, "wget");
    // The last progress text stays after the run has ended, so it says nothing about whether work
    // is still going on. hasOperation() does that.
    EXPECT_EQ(controller.progress(), "Checking installed versions");
    EXPECT_TRUE(controller.showingDetails());
    ASSERT_TRUE(controller.result());
    // The row was requested as an available update and now reads up to date, so it comes from the
    // check after the run.
    EXPECT_EQ(controller.result()->entries.at(0).status, AppsUpdateCheckStatus::upToDate);
}

TEST(AppsUpdatesControllerTest, InterruptionsAndRunsWithoutAnUpdate)
{
    const AppsFormulaUpdate wget {"wget", "1.21", "1.24", "/opt/homebrew/bin/brew"};
    // Every run made here carries the formula as well, which shows whether formulas still run when
    // the applications are cut short. It returns with the run just started, so the caller has to
    // wait.
    const auto confirmed = [&](UpdatesHome &home, std::vector<AppsUpdateEntry> entries) {
        home.controller->request(entries, {wget});
        home.controller->confirm(*home.controller->pendingReview());
    };
    const auto statuses = [](const AppsUpdatesController &controller) {
        std::vector<AppsUpdateExecutionStatus> found;
        for (const AppsUpdateReceipt &receipt : controller.receipts())
            found.push_back(receipt.result.status);
        return found;
    };
    {
        // An item cut short ends the application loop, but the formulas still run.
        UpdatesHome home;
        home.fake.with([](AppsUpdatesFake::State &state) {
            state.executions.emplace("/Applications/Alpha.app", std::unexpected(AppsError::cancelled()));
            state.executions.emplace(
                "wget", AppsUpdateExecutionResult {AppsUpdateExecutionStatus::stillPending, "Still showing."});
        });
        confirmed(home, {updateEntry("Alpha"), updateEntry("Beta")});
        home.settle();
        // Two receipts for three items: Alpha was cancelled, Beta was never started and so has
        // none, and the formula ran.
        EXPECT_EQ(statuses(*home.controller),
            (std::vector {AppsUpdateExecutionStatus::cancelled, AppsUpdateExecutionStatus::stillPending}));
        EXPECT_EQ(home.controller->receipts()[0].result.message,
            "Update interrupted. Check the installed version before retrying.");
        // Nothing updated: no re-check.
        EXPECT_EQ(home.fake.calls().back(), "formula wget");
        EXPECT_TRUE(home.controller->showingDetails());
    }
    {
        // A re-check that fails says so and keeps the receipts; the details still open.
        UpdatesHome home;
        home.check({updateEntry("Alpha")});
        // Affects only the check after the update, because check() hands in its own inventory and
        // never asks for one.
        home.fake.with(
            [](AppsUpdatesFake::State &state) { state.inventoryFailure = AppsUpdateError::refused("No inventory."); });
        confirmed(home, {updateEntry("Alpha")});
        home.settle();
        EXPECT_EQ(statuses(*home.controller),
            (std::vector {AppsUpdateExecutionStatus::updated, AppsUpdateExecutionStatus::updated}));
        // The general sentence replaces "No inventory.", so the user learns that the update itself
        // went through.
        EXPECT_EQ(home.controller->errorMessage(), recheckFailed);
        EXPECT_EQ(home.controller->result()->entries.size(), 1U) << "the previous result stays";
        EXPECT_TRUE(home.controller->showingDetails());
    }
    {
        // Stopping the task itself skips everything not yet started.
        UpdatesHome home;
        home.fake.hold(false, true);
        confirmed(home, {updateEntry("Alpha"), updateEntry("Beta")});
        // Waits until Alpha is really executing. Stopping earlier could end the run before there
        // is an item to give a receipt to.
        EXPECT_TRUE(QTest::qWaitFor([&] { return home.fake.calls().back() == "execute Alpha"; }, 10'000));
        QFuture<void> stopped = home.controller->stopAndWait();
        EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 10'000));
        EXPECT_FALSE(home.operations.active());
        EXPECT_FALSE(home.controller->installing());
        // Unlike the first block, where only one item was cancelled, neither Beta nor the formula
        // runs here. Alpha alone gets a receipt, since it alone had started.
        EXPECT_EQ(statuses(*home.controller), std::vector {AppsUpdateExecutionStatus::cancelled});
        EXPECT_EQ(home.fake.calls().back(), "execute Alpha");
        EXPECT_TRUE(home.controller->showingDetails());
    }
}

// After an update, Check for updates checks again and the rows answer for that check alone: no
// "Updated." stays beside an Update offered again. A check asked for while an update runs says why.
TEST(AppsUpdatesControllerTest, ACheckAfterAnUpdateRunsAndTheRowsAnswerForItAlone)
{
    UpdatesHome home;
    AppsUpdatesController &controller = *home.controller;
    home.check({updateEntry("Alpha")});
    // Holds the execution so that the refresh below arrives while the update is still running.
    home.fake.hold(false, true);
    controller.request({updateEntry("Alpha")}, {});
    controller.confirm(*controller.pendingReview());
    ASSERT_TRUE(controller.installing());
    controller.refresh(std::nullopt);
    EXPECT_FALSE(controller.checking());
    EXPECT_EQ(controller.errorMessage(), "Wait for the update to finish, then check again.");
    // Scripted before the release, since the check after the update may start as soon as the
    // execution is let go.
    home.fake.with([](AppsUpdatesFake::State &state) { state.scans = {scanResult({updateEntry("Alpha")})}; });
    home.fake.release();
    home.settle();
    // The automatic check after the update keeps the receipts. Only a check the user asks for
    // clears them, as the next steps show.
    ASSERT_EQ(controller.receipts().size(), 1U);
    EXPECT_EQ(controller.receipts()[0].result.status, AppsUpdateExecutionStatus::updated);

    home.fake.hold(true, false);
    home.fake.answerScan(scanResult({updateEntry("Alpha")}));
    controller.refresh(AppsInventoryResult {});
    EXPECT_TRUE(controller.checking());
    EXPECT_EQ(controller.progress(), "Checking for updates");
    // Cleared when the check starts and not when it ends, so an old "updated" never stands beside
    // the rows while they are being checked.
    EXPECT_TRUE(controller.receipts().empty());
    home.fake.release();
    home.settle();
    EXPECT_FALSE(controller.checking());
    EXPECT_TRUE(controller.receipts().empty());
    EXPECT_FALSE(controller.errorMessage());
    EXPECT_EQ(controller.result()->entries.at(0).status, AppsUpdateCheckStatus::available);
}

TEST(AppsUpdatesControllerTest, RefreshedPackageListsAreCheckedAgainAndAFailedRefreshSaysWhy)
{
    struct Case {
        const char *name;
        std::optional<AppsUpdateExecutionResult> answer; // none: the fake's "updated"
        // The expected log also decides the last expectation on stale lists: two entries mean that
        // no second scan took place.
        std::vector<std::string> calls;
        std::optional<std::string> error;
    };
    // Only refreshed lists lead to a second scan. Declining at the prompt is the user's own choice
    // and shows no error, while a failure passes on its message unchanged.
    const Case cases[] = {
        {"refreshed", std::nullopt, {"scan", "refresh lists", "scan"}, std::nullopt},
        {"declined at the prompt", AppsUpdateExecutionResult {AppsUpdateExecutionStatus::cancelled, "Not authorized."},
            {"scan", "refresh lists"}, std::nullopt},
        {"failed", AppsUpdateExecutionResult {AppsUpdateExecutionStatus::failed, "E: The repository is not signed."},
            {"scan", "refresh lists"}, "E: The repository is not signed."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        UpdatesHome home;
        AppsUpdateScanResult stale = scanResult({updateEntry("Alpha")});
        stale.packageListsAreStale = true;
        home.fake.with([&](AppsUpdatesFake::State &state) {
            // The scans are answered in order, first with stale lists and then without. The second
            // answer is reached only if the refresh leads to another scan.
            state.scans = {stale, scanResult({updateEntry("Alpha")})};
            if (c.answer)
                state.executions.emplace("lists", *c.answer);
        });
        home.controller->refresh(AppsInventoryResult {});
        home.settle();
        ASSERT_TRUE(home.controller->result()->packageListsAreStale);

        home.controller->refreshPackageLists(AppsInventoryResult {});
        // Refreshing the lists counts as installing and not as checking, even though no
        // application is updated.
        EXPECT_TRUE(home.controller->installing());
        EXPECT_EQ(home.controller->progress(), "Refreshing package lists");
        home.controller->refreshPackageLists(AppsInventoryResult {}); // one at a time
        home.settle();
        EXPECT_EQ(home.fake.calls(), c.calls);
        EXPECT_EQ(home.controller->errorMessage(), c.error);
        // With "scan" and "refresh lists" alone the first result stays and is still marked stale.
        // The third call replaces it with a result that is not.
        EXPECT_EQ(home.controller->result()->packageListsAreStale, c.calls.size() == 2);
        EXPECT_FALSE(home.controller->installing());
    }
}

} // namespace
} // namespace quarnvel::test
