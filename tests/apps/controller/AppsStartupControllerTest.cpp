/*
 * Drives the startup items controller over scripted engines and checks what a page would see of it
 * after each step. A call such as refresh, request, confirm or authorize starts work and returns,
 * so the busy flags and progress text are read at once, and settle() then turns the event loop
 * until the controller is idle. Results, receipts and errors are read after that wait. A change
 * takes three steps in order: a scan, a request that yields a plan, and a confirm with that same
 * plan. The fakes' shared state scripts the answers, holds a step open and logs the engine calls
 * in order.
 */
#include "apps/controller/AppsStartupController.h"

#include "StartupFakes.h"
#include "apps/inventory/AppsFixture.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "support/TemporaryFolder.h"

#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>

namespace quarnvel {
namespace {

using test::startupItem;
using Outcome = OptimizePrivilegePreparation::Outcome;
using Strings = std::vector<std::string>;

// A controller over fake engines and its own coordinator.
struct Startup {
    // Declared before the controller, because members are destroyed in reverse order: the
    // coordinator and the fakes behind the injected dependencies must still exist while the
    // controller goes away.
    test::StartupFakes fakes;
    AppOperationCoordinator operations;
    std::unique_ptr<AppsStartupController> controller;

    Startup()
    {
        // Alpha has to come first: plan() takes items[0], and the expected text "Turning off
        // Alpha" depends on that.
        fakes.setItems({startupItem("Alpha"), startupItem("Beta", AppsStartupGroup::loginItems)});
        controller = std::make_unique<AppsStartupController>(
            operations, AppsConfiguration {}, AppsStartupConfiguration {}, fakes.dependencies());
    }

    void settle() const
    {
        // qWaitFor keeps processing events while it waits, which a plain sleep would not do, so
        // completions posted to this thread can arrive. It returns as soon as the controller is
        // idle; the 30 seconds are only an upper bound.
        EXPECT_TRUE(QTest::qWaitFor([this] { return !controller->isBusy(); }, 30'000));
    }
    void scan() const
    {
        controller->refresh(AppsInventoryResult {});
        settle();
        ASSERT_TRUE(controller->result()) << controller->errorMessage().value_or("");
    }
    // Scans, then asks for a plan for the first item, by default to turn it off.
    [[nodiscard]] AppsStartupPlan plan(AppsStartupAction action = AppsStartupAction::setEnabled(false)) const
    {
        // Every plan starts with a scan of its own, so the call log holds "scan" and "plan" when
        // this returns. Tests that care about later calls clear the log first.
        scan();
        controller->request(controller->result()->items[0], action);
        // Read before the event loop turns again: the request has to show as a change at once, not
        // when the engine first answers.
        EXPECT_TRUE(controller->changing());
        EXPECT_EQ(controller->progress(), "Getting ready");
        settle();
        EXPECT_TRUE(controller->pendingPlan());
        // The ASSERT macros return nothing, so a helper with a return value has to use EXPECT and
        // fall back to an empty plan.
        return controller->pendingPlan().value_or(AppsStartupPlan {});
    }
};

TEST(AppsStartupControllerTest, BusyGuardsAndRefusedAdmissionsChangeNothing)
{
    Startup s;
    AppsStartupController &startup = *s.controller;
    const AppsStartupPlan plan = s.plan();
    EXPECT_EQ(s.fakes.calls(), (Strings {"scan", "plan"}));

    // A plan that is not the pending one starts nothing.
    AppsStartupPlan other = plan;
    // Everything but the id still matches the pending plan, so a different id alone must be enough
    // to turn the confirm away.
    other.id = Uuid::random();
    startup.confirm(other);
    EXPECT_FALSE(startup.changing());
    EXPECT_EQ(startup.pendingPlan(), plan);

    // Another exclusive operation of the application refuses the change; the plan stays.
    const auto removal = s.operations.begin(AppOperationKind::appsRemoval, AppOperationAccess::exclusive);
    // Held until end() below. For that long authorize is turned away as well as confirm, although
    // the controller itself is idle.
    ASSERT_TRUE(removal);
    startup.confirm(plan);
    EXPECT_FALSE(startup.changing());
    EXPECT_EQ(startup.pendingPlan(), plan);
    startup.authorize();
    EXPECT_FALSE(startup.scanning());
    s.operations.end(*removal);

    // While a scan runs nothing else starts, and a second load does nothing.
    s.fakes.state->holdScan = true;
    startup.refresh(AppsInventoryResult {});
    EXPECT_TRUE(startup.scanning());
    EXPECT_FALSE(startup.pendingPlan()) << "a refresh drops the plan under review";
    // These five calls all meet the held scan and must be dropped, not queued. The log shows it:
    // "scan", "plan" gains one "scan" for the held refresh and nothing for a removal, a confirm,
    // an authorisation or a second load.
    startup.request(startup.result()->items[0], AppsStartupAction::remove());
    startup.confirm(plan);
    startup.authorize();
    startup.loadIfNeeded(AppsInventoryResult {});
    startup.refresh(std::nullopt);
    // Released before settle(), which would otherwise wait for a scan that cannot end.
    s.fakes.state->holdScan = false;
    s.settle();
    EXPECT_EQ(s.fakes.calls(), (Strings {"scan", "plan", "scan"}));
    startup.loadIfNeeded(std::nullopt);
    EXPECT_FALSE(startup.scanning()) << "a result is loaded already";
}

TEST(AppsStartupControllerTest, RefreshFetchesAnInventoryOnlyWhenNoneIsGivenAndDropsWhatWasCancelled)
{
    struct Case {
        // In each row, calls is the exact engine log expected, an empty message means that no
        // error may be shown, and result says whether a list exists afterwards.
        const char *name;
        bool giveInventory;
        std::optional<AppsError> inventoryError;
        std::optional<AppsError> scanError;
        bool cancel;
        Strings calls;
        std::optional<std::string> message;
        bool result;
    };
    const Case cases[] = {
        {"inventory given", true, {}, {}, false, {"scan"}, {}, true},
        {"inventory fetched", false, {}, {}, false, {"inventory", "scan"}, {}, true},
        {"inventory fails", false, AppsError::refused("No apps here."), {}, false, {"inventory"}, "No apps here.",
            false},
        {"scan fails", true, {}, AppsError::refused("Refused."), false, {"scan"}, "Refused.", false},
        {"first scan cancelled", true, {}, {}, true, {"scan"}, {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        // A row without an error leaves the fake's own answer in place, so each row changes just
        // the step it is about.
        if (c.inventoryError)
            s.fakes.state->inventory = std::unexpected(*c.inventoryError);
        if (c.scanError)
            s.fakes.state->scan = std::unexpected(*c.scanError);
        s.fakes.state->holdScan = c.cancel;
        AppsInventoryResult inventory;
        // Three blank applications are enough, since the fake records how many each scan was
        // handed. The {3} below shows that the given inventory reached the scan, and that it did
        // so once.
        inventory.apps.resize(3);
        s.controller->refresh(c.giveInventory ? std::optional(inventory) : std::nullopt);
        EXPECT_TRUE(s.controller->scanning());
        EXPECT_EQ(s.controller->progress(), "Finding startup items");
        if (c.cancel) {
            // Lets the held scan get under way before the cancel, because this row expects "scan"
            // in the log.
            QTest::qWait(20);
            s.controller->cancel();
        }
        // holdScan is still set for the cancelled row, so this wait can end only if cancel gets
        // the held scan to stop.
        s.settle();
        EXPECT_EQ(s.fakes.calls(), c.calls);
        EXPECT_EQ(s.controller->errorMessage(), c.message);
        EXPECT_EQ(s.controller->result().has_value(), c.result);
        if (c.giveInventory) {
            EXPECT_EQ(s.fakes.state->scannedApplications, (std::vector<std::size_t> {3}));
        }
    }
}

TEST(AppsStartupControllerTest, AConfirmedChangeKeepsItsReceiptAndRescans)
{
    struct Case {
        const char *name;
        // Holds either an error, which leaves no receipt, or an action result, which is kept as
        // the receipt even when it reports that the change did not succeed.
        AppsResult<AppsStartupActionResult> execute;
        bool cancelDuringRescan;
        Strings calls;
        std::optional<std::string> message;
        bool receipt;
    };
    AppsStartupActionResult refused;
    refused.message = "launchd did not confirm the change.";
    AppsStartupActionResult done;
    done.succeeded = true;
    const Case cases[] = {
        {"succeeded", done, false, {"execute", "scan"}, {}, true},
        {"unsucceeded receipt still rescans", refused, false, {"execute", "scan"}, {}, true},
        {"engine fails: no receipt, no rescan", std::unexpected(AppsError::refused("Changed meanwhile.")), false,
            {"execute"}, "Changed meanwhile.", false},
        {"cancelled during the rescan", done, true, {"execute", "scan"}, AppsStartupController::interrupted, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        const AppsStartupPlan plan = s.plan();
        // Drops the "scan" and "plan" that s.plan() logged, so the expected calls can start at
        // "execute".
        s.fakes.state->calls.clear();
        s.fakes.state->execute = c.execute;
        // Set only now, because the scan inside s.plan() would be held as well and never settle.
        s.fakes.state->holdScan = c.cancelDuringRescan;
        s.controller->confirm(plan);
        EXPECT_TRUE(s.controller->changing());
        // Confirming uses the plan up at once, before the engine has answered, so it cannot be
        // confirmed a second time.
        EXPECT_FALSE(s.controller->pendingPlan());
        EXPECT_EQ(s.controller->progress(), "Turning off Alpha");
        if (c.cancelDuringRescan) {
            // Waits for the rescan's own progress text, so the cancel falls after the change has
            // been carried out. That is why this row expects a receipt and the interrupted message
            // together.
            ASSERT_TRUE(QTest::qWaitFor([&] { return s.controller->progress() == "Checking startup items"; }));
            s.controller->cancel();
        }
        // Taken before the run is over, while the result is still the one from s.plan(). A
        // completed rescan replaces it with a result under another id.
        const Uuid before = s.controller->result()->id;
        s.settle();
        EXPECT_EQ(s.fakes.calls(), c.calls);
        EXPECT_EQ(s.controller->errorMessage(), c.message);
        EXPECT_EQ(s.controller->receipt().has_value(), c.receipt);
        if (c.receipt) {
            EXPECT_EQ(s.controller->receipt()->action, AppsStartupAction::setEnabled(false));
        }
        // Two calls mean that a rescan started, and without a cancel it also finished. With
        // {"execute"} alone, or with a cancelled rescan, the old result must stay in place.
        const bool rescanned = c.calls.size() == 2 && !c.cancelDuringRescan;
        EXPECT_EQ(s.controller->result()->id != before, rescanned);
    }
}

TEST(AppsStartupControllerTest, AuthorisationScansAndRevokesOnlyWhenReady)
{
    struct Case {
        const char *name;
        OptimizePrivilegePreparation preparation;
        bool scanFails;
        Strings calls;
        std::optional<std::string> message;
    };
    // Only a ready helper leads on to a scan, and then revoke has to follow even if the scan
    // fails. Each other outcome stops after "authorize". Cancelling is silent, unavailable and
    // failed pass on the helper's own text, and the no prompt row shows a fixed sentence instead
    // of the detail it was given.
    const Case cases[] = {
        {"ready", {Outcome::ready, {}}, false, {"authorize", "scan", "revoke"}, {}},
        {"ready, scan fails", {Outcome::ready, {}}, true, {"authorize", "scan", "revoke"}, "Refused."},
        {"denied", {Outcome::denied, {}}, false, {"authorize"}, AppsStartupController::passwordNotEntered},
        {"cancelled", {Outcome::cancelled, {}}, false, {"authorize"}, {}},
        {"unavailable", {Outcome::unavailable, "No helper here."}, false, {"authorize"}, "No helper here."},
        {"failed", {Outcome::failed, "The helper broke."}, false, {"authorize"}, "The helper broke."},
        {"no prompt", {Outcome::noPrompt, "No authentication agent found"}, false, {"authorize"},
            OptimizePrivilegePreparation::noPromptSentence},
        {"refused", {Outcome::refused, {}}, false, {"authorize"}, OptimizePrivilegePreparation::refusedSentence},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        // Loads a list first, so the last check can tell that an authorisation which fails or is
        // turned down does not throw it away.
        s.scan();
        s.fakes.state->calls.clear();
        s.fakes.state->preparation = c.preparation;
        if (c.scanFails)
            s.fakes.state->scan = std::unexpected(AppsError::refused("Refused."));
        s.controller->authorize();
        // Authorising counts as part of scanning, not as a change, from the moment it is asked
        // for.
        EXPECT_TRUE(s.controller->scanning());
        EXPECT_EQ(s.controller->progress(), "Waiting for your password…");
        s.settle();
        EXPECT_EQ(s.fakes.calls(), c.calls);
        EXPECT_EQ(s.controller->errorMessage(), c.message);
        EXPECT_TRUE(s.controller->result());
    }
}

// A removal whose receipt says where in the Trash the plist rests is booked for Recover under
// its own feature, confirmed or not; other changes and receipts without a place book nothing.
TEST(AppsStartupControllerTest, RemovedPlistsAreBookedForRecover)
{
    test::TemporaryFolder folder;
    folder.writeFile("Trash/files/Quarnvel-Startup-1/com.example.Alpha.plist", "<plist/>");
    // Resolves symbolic links on the way to the temporary folder, so the paths joined from root
    // below are already in their resolved form when they are compared as strings.
    const std::string root = std::filesystem::canonical(folder.path()).string();
    const std::string trashed = root + "/Trash/files/Quarnvel-Startup-1/com.example.Alpha.plist";
    const AppsStartupRecovery recovery {root + "/Recovery.json", root + "/Trash/files/", systemNow};
    struct Case {
        const char *name;
        AppsStartupAction action;
        bool succeeded;
        std::optional<std::string> destination;
        bool booked;
    };
    const Case cases[] = {
        {"removed", AppsStartupAction::remove(), true, trashed, true},
        {"kept in the Trash, not confirmed", AppsStartupAction::remove(), false, trashed, true},
        {"nowhere known", AppsStartupAction::remove(), false, std::nullopt, false},
        {"turned off", AppsStartupAction::setEnabled(false), true, std::nullopt, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one journal path, so an entry from the row before would be counted again.
        // Removing a file that does not exist is no error, which covers the first row.
        std::filesystem::remove(recovery.journal);
        Startup s;
        s.controller->setRecovery(recovery);
        ASSERT_EQ(s.plan(c.action).action, c.action);
        // The fourth value is the place in the Trash and the fifth is whether the change
        // succeeded. The two vary independently, so the second row can have a place without
        // success.
        s.fakes.state->execute
            = AppsStartupActionResult {"", c.action, std::nullopt, c.destination, c.succeeded, "done"};
        s.controller->confirm(*s.controller->pendingPlan());
        s.settle();
        // Read back from the journal file and not from the controller, so an entry counts only if
        // it was really written.
        const auto entries = RecoveryJournal::current(recovery.journal, recovery.trash);
        // A removal is booked before it runs, so for "nowhere known" a count of zero also means
        // that the early booking no longer counts once the receipt names no place.
        ASSERT_EQ(entries.size(), c.booked ? 1u : 0u);
        if (c.booked) {
            EXPECT_EQ(entries[0].feature, "Startup");
            EXPECT_EQ(entries[0].original, "/agents/Alpha.plist");
            EXPECT_EQ(entries[0].trashed, trashed);
        }
    }
}

// A removal's Trash path is booked before anything changes; when that record cannot be
// written the removal does not run and the page says why, while a change that moves nothing
// needs no record.
TEST(AppsStartupControllerTest, ARemovalWhoseRecordCannotBeWrittenChangesNothing)
{
    test::TemporaryFolder folder;
    // A folder at the lock's path stands in the way whatever rights the test runs with, whereas
    // permission bits would not stop root.
    folder.makeFolder("Recovery.json.lock"); // no lock, so no record
    const std::string root = std::filesystem::canonical(folder.path()).string();
    const AppsStartupRecovery recovery {root + "/Recovery.json", root + "/Trash/files/", systemNow};
    struct Case {
        const char *name;
        AppsStartupAction action;
        bool runs;
    };
    const Case cases[] = {
        {"removed", AppsStartupAction::remove(), false},
        {"turned off", AppsStartupAction::setEnabled(false), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Startup s;
        s.controller->setRecovery(recovery);
        ASSERT_EQ(s.plan(c.action).action, c.action);
        s.fakes.state->execute = AppsStartupActionResult {"", c.action, std::nullopt, std::nullopt, true, "done"};
        s.controller->confirm(*s.controller->pendingPlan());
        s.settle();
        // The count is 0 for the removal, so the refusal comes before the engine is called and not
        // after a change that then goes unrecorded.
        EXPECT_EQ(std::ranges::count(s.fakes.calls(), "execute"), c.runs ? 1 : 0);
        EXPECT_EQ(s.controller->receipt().has_value(), c.runs);
        const std::string error = s.controller->errorMessage().value_or("");
        // Ties the message to the outcome both ways: it must appear when the change did not run
        // and must not when it did. Only the opening is compared, since the reason in brackets
        // comes from the system.
        EXPECT_EQ(error.starts_with("Recover couldn't save its record ("), !c.runs) << error;
    }
}

TEST(AppsStartupControllerTest, FixtureConfigurationsWithoutInjectedEnginesRefuseEverything)
{
    test::AppsFixture fixture;
    AppOperationCoordinator operations;
    AppsStartupController startup(operations, fixture.configuration(), AppsStartupConfiguration {}, std::nullopt);
    startup.refresh(std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !startup.isBusy(); }));
    EXPECT_EQ(startup.errorMessage(), AppsStartupDependencies::fixtureRefusal);
    // Cleared so that the second check cannot pass on the text left by the refused refresh.
    startup.clearErrorMessage();
    startup.authorize();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !startup.isBusy(); }));
    EXPECT_EQ(startup.errorMessage(), AppsStartupDependencies::fixtureRefusal);
    EXPECT_FALSE(startup.result());
}

TEST(AppsStartupControllerTest, ForgetPrunesTheRemovedApplicationsItemsUnlessAChangeRuns)
{
    Startup s;
    AppsStartupItem owned = startupItem("Helper");
    owned.associatedAppURL = "/Applications/Example.app";
    // Without a url the item can no longer be matched by its own file, so associatedAppURL has to
    // be what ties it to the removed application.
    owned.url.reset();
    AppsStartupItem other = startupItem("Other");
    other.url.reset();
    s.fakes.setItems({owned, other});
    s.scan();
    AppsStartupController &startup = *s.controller;

    startup.forget({});
    EXPECT_EQ(startup.result()->items.size(), 2u);
    // Has to be set before confirm, so that the change is still in flight when forget and
    // stopAndWait are called.
    s.fakes.state->holdExecute = true;
    startup.request(startup.result()->items[1], AppsStartupAction::remove());
    s.settle();
    startup.confirm(*startup.pendingPlan());
    startup.forget({"/Applications/Example.app"});
    EXPECT_EQ(startup.result()->items.size(), 2u) << "a change in flight keeps the list";
    QFuture<void> stopped = startup.stopAndWait();
    EXPECT_TRUE(startup.changing()) << "the end step runs from the event loop";
    EXPECT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }));
    EXPECT_FALSE(startup.changing());
    EXPECT_EQ(startup.errorMessage(), AppsStartupController::interrupted);
    // With nothing in progress the future is finished on return, so a caller can wait on it
    // without turning the event loop.
    EXPECT_TRUE(startup.stopAndWait().isFinished()) << "nothing runs";

    // The same call that was ignored during the change now takes effect: two items become one, and
    // the unrelated one stays.
    startup.forget({"/Applications/Example.app"});
    ASSERT_EQ(startup.result()->items.size(), 1u);
    EXPECT_EQ(startup.result()->items[0].displayName, "Other");
}

TEST(AppsStartupControllerTest, ItemsFollowTheQueryAndTheFilter)
{
    Startup s;
    s.fakes.setItems(
        {startupItem("Alpha"), startupItem("Beta", AppsStartupGroup::loginItems, AppsStartupStatus::disabled)});
    // The fakes have two items by now, but the controller shows none until a scan has brought them
    // in.
    EXPECT_TRUE(s.controller->items().empty());
    s.scan();
    EXPECT_EQ(s.controller->items().size(), 2u);
    // Part of a name in another case is enough: "alp" finds "Alpha" and leaves out "Beta".
    s.controller->setQuery("alp");
    ASSERT_EQ(s.controller->items().size(), 1u);
    EXPECT_EQ(s.controller->items()[0].displayName, "Alpha");
    // Emptied so that the filter works alone. Beta then drops out because it is disabled, not
    // because of its name.
    s.controller->setQuery("");
    s.controller->setFilter(AppsStartupFilter::enabled);
    ASSERT_EQ(s.controller->items().size(), 1u);
    EXPECT_EQ(s.controller->items()[0].displayName, "Alpha");
}

} // namespace
} // namespace quarnvel
