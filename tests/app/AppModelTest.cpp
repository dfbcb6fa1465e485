/*
 * Checks how the shell's model decides which menu actions, sheets, shortcuts and Escape presses go
 * through and which are refused or ignored. A shared fixture supplies the model and a fake desktop
 * that records its calls as strings, so a test sets some state, performs an action and compares
 * the recorded calls, the open sheet and the conflict notice. Several tests run a table of rows
 * against one model, so each round first puts back what the last one may have changed. The later
 * tests use the Clean controller and an Analyze controller fed with hand-made scan results,
 * waiting on the event loop for their work to end.
 */
#include "../analyze/controller/AnalyzeControllerFixture.h"
#include "../analyze/disposal/AnalyzeDisposalFixture.h"
#include "FakeFeatures.h"
#include "analyze/controller/AnalyzeController.h"
#include "app/AnalyzePageEnvironment.h"
#include "app/DesktopToolsAlert.h"
#include "clean/controller/CleanController.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "support/qt/ViewQueries.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::ModelFixture;

// Kept by hand: an action added to MoreAction is covered by the freeze test only once it is listed
// here. The problem report is left out because it must still work while the rest is frozen, and is
// checked on its own.
const MoreAction everyActionButReport[]
    = {MoreAction::settings, MoreAction::stayAwake, MoreAction::wipeMode, MoreAction::fanAndBattery,
        MoreAction::wifiLowLatency, MoreAction::diagnostics, MoreAction::checkForUpdates, MoreAction::about};

class ModelTest : public ::testing::Test, protected ModelFixture {
protected:
    // The hooks are replaced in place through a reference to the model's own features. They write
    // to the same list as the fake desktop, so one comparison shows both what was called and in
    // which order.
    ModelTest()
    {
        AppFeatures &f = model.features();
        f.screenCleaning.active = [this] { return wiping; };
        f.screenCleaning.start = [this] { desktop.calls.push_back("wipe start"); };
        f.screenCleaning.stop = [this] { desktop.calls.push_back("wipe stop"); };
        f.reportProblem = [this] { desktop.calls.push_back("report"); };
        model.setCheckForUpdates([this] { desktop.calls.push_back("updates"); });
    }

    // Gives nullopt when the coordinator refuses, so callers assert on the result. Nothing here
    // ends the operation again: once begun, it is held for the rest of the test.
    std::optional<Uuid> beginExclusive()
    {
        return model.operations().begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive);
    }
    [[nodiscard]] std::optional<ScopeTopic> scope() { return model.navigation().scope(); }
    // Reduces the notice to its id, since the message is a constant and cannot tell two refusals
    // apart. It is nullopt when no notice is up.
    [[nodiscard]] std::optional<Uuid> conflictId()
    {
        const auto &conflict = model.operations().conflict();
        return conflict ? std::optional(conflict->id) : std::nullopt;
    }

    // Read by the screenCleaning.active hook. It stays false in these tests, so performing
    // wipeMode lands on "wipe start".
    bool wiping = false;
};

TEST_F(ModelTest, WhileAnExclusiveOperationRunsWhatWouldStartOrChangeSomethingIsRefused)
{
    ASSERT_TRUE(beginExclusive());
    struct Case {
        MoreAction action;
        bool refused;
        std::optional<ScopeTopic> sheet;
        std::vector<std::string> calls;
    };
    // Refused rows leave a notice, no sheet and no call. The other rows only show information or
    // start something that may run beside the exclusive operation, so they must go through without
    // a notice.
    const Case cases[] = {
        {MoreAction::settings, true, std::nullopt, {}},
        {MoreAction::fanAndBattery, true, std::nullopt, {}},
        {MoreAction::wifiLowLatency, true, std::nullopt, {}},
        {MoreAction::stayAwake, true, std::nullopt, {}},
        {MoreAction::diagnostics, false, ScopeTopic::diagnostics, {}},
        {MoreAction::about, false, ScopeTopic::about, {}},
        {MoreAction::wipeMode, false, std::nullopt, {"wipe start"}},
        {MoreAction::checkForUpdates, false, std::nullopt, {"updates"}},
    };
    for (const Case &c : cases) {
        // A notice or sheet left by one row would be read as the result of the next. After the
        // refused stayAwake row, for example, diagnostics would seem refused too.
        model.operations().setConflict(std::nullopt);
        model.navigation().setScope(std::nullopt);
        desktop.calls.clear();
        model.perform(c.action);
        EXPECT_EQ(conflictId().has_value(), c.refused) << static_cast<int>(c.action);
        if (c.refused) {
            EXPECT_EQ(model.operations().conflict()->message, AppModel::conflictMessage);
        }
        EXPECT_EQ(scope(), c.sheet) << static_cast<int>(c.action);
        EXPECT_EQ(desktop.calls, c.calls) << static_cast<int>(c.action);
    }

    // Each refusal is a new notice, so a repeated one shows again.
    model.perform(MoreAction::fanAndBattery);
    // Kept to compare with the notice of the next refusal, which comes from present() instead of
    // perform(). Both routes to the hardware sheet must be refused while the operation is held.
    const auto first = conflictId();
    model.present(ScopeTopic::hardware);
    EXPECT_NE(conflictId(), first);
    EXPECT_EQ(scope(), std::nullopt);

    // Stay Awake can always be switched off.
    desktop.awakeActive = true;
    // Only switching on counts as starting something. With Stay Awake already running, the same
    // action that was refused in the table above now reaches the desktop and leaves no notice.
    desktop.calls.clear();
    model.operations().setConflict(std::nullopt);
    model.perform(MoreAction::stayAwake);
    EXPECT_EQ(desktop.calls, std::vector<std::string> {"keepAwake off screenOnly"});
    EXPECT_EQ(conflictId(), std::nullopt);

    // The fan shortcut is ignored without a notice.
    desktop.helperInstalled = true;
    // The helper is present here because without it the shortcut would ask for the hardware sheet.
    // An empty call list therefore comes from the running operation and not from a missing helper.
    desktop.calls.clear();
    model.toggleFanCooling();
    EXPECT_TRUE(desktop.calls.empty());
    EXPECT_EQ(conflictId(), std::nullopt);
}

TEST_F(ModelTest, QuittingOrAPendingPlanFreezesEverythingButTheProblemReport)
{
    struct Freeze {
        const char *name;
        std::function<void()> set;
    };
    // The hooks below capture these flags by reference, so a freeze is switched on by changing a
    // flag, without installing a new hook. They may be called only while this test body runs.
    bool cleanPlan = false, appsPlan = false, analyzePlan = false, aiPlan = false;
    AppFeatures &f = model.features();
    f.clean.hasPendingPlan = [&] { return cleanPlan; };
    f.apps.hasPendingPlan = [&] { return appsPlan; };
    f.analyze.hasPendingPlan = [&] { return analyzePlan; };
    f.ai.hasPendingPlan = [&] { return aiPlan; };
    const Freeze freezes[] = {
        {"quitting", [&] { model.navigation().setQuitting(true); }},
        {"clean plan", [&] { cleanPlan = true; }},
        {"apps plan", [&] { appsPlan = true; }},
        {"analyze plan", [&] { analyzePlan = true; }},
        {"ai plan", [&] { aiPlan = true; }},
        {"helper removal", [&] { desktop.helperRemovalPending = true; }},
    };
    // Each round clears all six causes and then sets one, so a cause that failed to freeze the
    // model could not hide behind another that is still on.
    for (const Freeze &freeze : freezes) {
        model.navigation().setQuitting(false);
        cleanPlan = appsPlan = analyzePlan = aiPlan = desktop.helperRemovalPending = false;
        freeze.set();
        // With the helper installed, the fan shortcut would normally reach the desktop, so its
        // silence below is due to the freeze.
        desktop.helperInstalled = true;
        desktop.calls.clear();
        reveals = 0;
        // All actions and sheets are tried before anything is checked. One call, sheet, notice or
        // reveal from any of them is enough to fail the round. Unlike a running exclusive
        // operation, a freeze refuses without showing a notice.
        for (MoreAction action : everyActionButReport)
            model.perform(action);
        for (ScopeTopic topic : allScopeTopics)
            model.present(topic);
        model.toggleFanCooling();
        EXPECT_EQ(scope(), std::nullopt) << freeze.name;
        EXPECT_TRUE(desktop.calls.empty()) << freeze.name;
        EXPECT_EQ(conflictId(), std::nullopt) << freeze.name;
        EXPECT_EQ(reveals, 0) << freeze.name;

        // The report is the one action that gets through, and it takes the reveal count from 0 to
        // 1.
        model.perform(MoreAction::reportProblem);
        EXPECT_EQ(desktop.calls, std::vector<std::string> {"report"}) << freeze.name;
        EXPECT_EQ(reveals, 1) << freeze.name;
    }
}

TEST_F(ModelTest, StayAwakeSwitchesOrAsksForTheHelper)
{
    struct Case {
        bool awake;
        KeepAwakeMode mode;
        bool helper;
        std::vector<std::string> calls;
        std::optional<ScopeTopic> sheet;
    };
    // Switching on in a mode that covers tasks needs the helper, while screenOnly does not.
    // Switching off never needs it: the third row has screenAndTasks without a helper and still
    // expects the off call.
    const Case cases[] = {
        {false, KeepAwakeMode::screenOnly, false, {"keepAwake on screenOnly"}, std::nullopt},
        {false, KeepAwakeMode::tasksOnly, true, {"keepAwake on tasksOnly"}, std::nullopt},
        {true, KeepAwakeMode::screenAndTasks, false, {"keepAwake off screenAndTasks"}, std::nullopt},
        // A mode that needs the helper, which is missing: the Fan & Battery sheet instead.
        {false, KeepAwakeMode::tasksOnly, false, {}, ScopeTopic::hardware},
        {false, KeepAwakeMode::screenAndTasks, false, {}, ScopeTopic::hardware},
    };
    for (const Case &c : cases) {
        // The order matters. While Stay Awake runs, a new mode is acted on at once and can be put
        // back if the helper is missing, so the preference is written with it off and the row's
        // own state is set afterwards.
        desktop.awakeActive = false; // the preference alone changes, as in the settings
        model.preferences().setKeepAwakeMode(c.mode);
        desktop.awakeActive = c.awake;
        desktop.helperInstalled = c.helper;
        desktop.calls.clear();
        model.navigation().setScope(std::nullopt);
        model.perform(MoreAction::stayAwake);
        EXPECT_EQ(desktop.calls, c.calls);
        EXPECT_EQ(scope(), c.sheet);
    }
}

TEST_F(ModelTest, ARunningStayAwakeFollowsANewKeepAwakeMode)
{
    using enum KeepAwakeMode;
    // The chosen mode is judged against the mode that is running, not against the earlier
    // preference. In "tasks without the helper", screenOnly runs, the preference starts at
    // tasksOnly and screenAndTasks is chosen: nothing is called and the preference ends at
    // screenOnly, the mode that is really in force.
    const struct {
        const char *name;
        bool awake;
        KeepAwakeMode running;
        bool helper;
        KeepAwakeMode chosen;
        std::vector<std::string> calls;
        KeepAwakeMode preference; // afterwards
    } cases[] = {
        {"off", false, screenOnly, false, tasksOnly, {}, tasksOnly},
        {"same mode", true, tasksOnly, true, tasksOnly, {}, tasksOnly},
        {"tasks without the helper", true, screenOnly, false, screenAndTasks, {}, screenOnly},
        {"tasks with the helper", true, screenOnly, true, tasksOnly, {"keepAwake on tasksOnly"}, tasksOnly},
        {"back to the screen", true, tasksOnly, false, screenOnly, {"keepAwake on screenOnly"}, screenOnly},
    };
    for (const auto &c : cases) {
        desktop.awakeActive = false;
        // Starts the preference on a mode other than the running one. In "same mode" it therefore
        // really changes, from screenOnly to tasksOnly, and the absence of a call shows that the
        // running mode was compared. In the last two rows the chosen mode is already the
        // preference, and the switch must happen all the same.
        model.preferences().setKeepAwakeMode(c.running == screenOnly ? tasksOnly : screenOnly);
        desktop.awakeActive = c.awake;
        desktop.awakeMode = c.running;
        desktop.helperInstalled = c.helper;
        desktop.calls.clear();
        model.preferences().setKeepAwakeMode(c.chosen);
        EXPECT_EQ(desktop.calls, c.calls) << c.name;
        EXPECT_EQ(model.preferences().keepAwakeMode(), c.preference) << c.name;
    }
}

TEST_F(ModelTest, TheDesktopToolsAlertWaitsForOpenSheetsAndClearsTheErrorHoweverItCloses)
{
    QWidget window;
    window.show();
    auto *alert = new DesktopToolsAlert(model, &window);
    desktop.errorMessage = "The fans cannot be reached.";
    model.navigation().setScope(ScopeTopic::hardware);
    // Setting the fake's error message announces nothing by itself, so the signal is sent by hand.
    emit model.desktopToolsChanged();
    EXPECT_FALSE(alert->alert()) << "a sheet is open";

    // Closing the sheet must be enough to bring up the held alert. No second desktopToolsChanged
    // is sent here.
    model.navigation().setScope(std::nullopt);
    ASSERT_TRUE(alert->alert());
    EXPECT_EQ(alert->alert()->text(), "Couldn't change this setting");
    EXPECT_EQ(alert->alert()->informativeText(), "The fans cannot be reached.");
    test::saveScreenshot(*alert->alert(), "desktop-tools-alert");
    alert->alert()->buttons().front()->click();
    test::settle();
    EXPECT_FALSE(desktop.errorMessage);
    EXPECT_FALSE(alert->alert());

    desktop.errorMessage = "Stay Awake couldn't be turned on. Try again.";
    emit model.desktopToolsChanged();
    ASSERT_TRUE(alert->alert());
    // A second way out, without pressing a button. The error must be cleared here as well, or it
    // would still be pending the next time the tools report a change.
    alert->alert()->reject(); // Escape
    test::settle();
    EXPECT_FALSE(desktop.errorMessage);
}

TEST_F(ModelTest, WifiAndFanActionsFollowTheToolsState)
{
    desktop.wifiLowLatency = true;
    // One action has two outcomes: while low latency is on it is switched off directly, with the
    // old notice cleared first, and while it is off the Wi-Fi sheet opens instead.
    model.perform(MoreAction::wifiLowLatency);
    EXPECT_EQ(desktop.calls, (std::vector<std::string> {"clear notice", "wifi off"}));
    EXPECT_EQ(scope(), std::nullopt);
    desktop.wifiLowLatency = false;
    model.perform(MoreAction::wifiLowLatency);
    EXPECT_EQ(scope(), ScopeTopic::wifi);

    struct Case {
        bool helper;
        bool automatic;
        bool busy;
        bool release;
        std::vector<std::string> calls;
        std::optional<ScopeTopic> sheet;
    };
    // The shortcut toggles: automatic fans go to cool, and fans that are not automatic go back to
    // auto. The word "release" or "hold" follows the releaseFansWhenCool preference. A busy tool
    // ignores the press, and a missing helper leads to the hardware sheet.
    const Case cases[] = {
        {true, true, false, true, {"fan cool release"}, std::nullopt},
        {true, false, false, false, {"fan auto hold"}, std::nullopt},
        {true, true, true, true, {}, std::nullopt},
        {false, true, false, true, {}, ScopeTopic::hardware},
    };
    for (const Case &c : cases) {
        desktop.helperInstalled = c.helper;
        desktop.fanAutomatic = c.automatic;
        desktop.busy = c.busy;
        model.preferences().setReleaseFansWhenCool(c.release);
        model.navigation().setScope(std::nullopt);
        desktop.calls.clear();
        model.toggleFanCooling();
        EXPECT_EQ(desktop.calls, c.calls);
        EXPECT_EQ(scope(), c.sheet);
    }
}

TEST_F(ModelTest, EscapeActsOnlyWhenNothingModalIsUpAndThenOnTheFirstCase)
{
    std::vector<std::string> acted;
    bool cleanIssues = false;
    AppFeatures &f = model.features();
    // Builds a hook that records who was asked and from which source, then answers whether it used
    // the key. A false answer passes Escape on to the next feature, and a true one ends the
    // search.
    auto escapeCase = [&](const char *name, bool applies) {
        return [&acted, name, applies](const AppNavigation &, EscapeSource source) {
            acted.push_back(std::string(name) + (source == EscapeSource::keyMonitor ? " monitor" : " command"));
            return applies;
        };
    };
    // Optimize and Clean would accept too, but Analyze is asked before them and accepts, so
    // neither may appear in the list. The recorded order is ai, apps, analyze.
    f.ai.escape = escapeCase("ai", false);
    f.apps.escape = escapeCase("apps", false);
    f.analyze.escape = escapeCase("analyze", true);
    f.optimize.escape = escapeCase("optimize", true);
    f.clean.escape = escapeCase("clean", true);
    f.clean.showsModal = [&] { return cleanIssues; };

    EXPECT_TRUE(model.handleMonitoredEscape());
    EXPECT_EQ(acted, (std::vector<std::string> {"ai monitor", "apps monitor", "analyze monitor"}));

    struct Modal {
        const char *name;
        std::function<void(bool)> set;
    };
    // Each entry can be switched on and off, so every kind of modal is tested alone. A false
    // result with nothing recorded means that no feature was even asked.
    const Modal modals[] = {
        {"sheet", [&](bool on) { model.navigation().setScope(on ? std::optional(ScopeTopic::about) : std::nullopt); }},
        {"issues list", [&](bool on) { cleanIssues = on; }},
        {"conflict notice",
            [&](bool on) {
                model.operations().setConflict(
                    on ? std::optional(AppOperationCoordinator::Conflict {Uuid::random(), "x"}) : std::nullopt);
            }},
    };
    for (const Modal &modal : modals) {
        modal.set(true);
        acted.clear();
        EXPECT_FALSE(model.handleMonitoredEscape()) << modal.name;
        EXPECT_TRUE(acted.empty()) << modal.name;
        modal.set(false);
    }

    // The window's own rule leaves a sheet alone too, and tells the features who asked.
    model.navigation().setScope(ScopeTopic::about);
    acted.clear();
    model.exitCommand();
    EXPECT_TRUE(acted.empty());
    model.navigation().setScope(std::nullopt);
    model.exitCommand();
    EXPECT_EQ(acted, (std::vector<std::string> {"ai command", "apps command", "analyze command"}));
}

// The model builds the one Clean controller on its coordinator; Escape stops its scan
// from any page, and a quit waits for it.
TEST_F(ModelTest, TheCleanControllerAnswersTheShellsRules)
{
    CleanController &clean = model.clean();
    EXPECT_FALSE(model.features().clean.hasPendingPlan());
    EXPECT_FALSE(model.features().clean.showsModal());
    clean.setShowingIssues(true);
    EXPECT_TRUE(model.features().clean.showsModal());
    clean.setShowingIssues(false);

    // A page other than Clean's is chosen on purpose, so the Escape below has to stop the scan
    // from elsewhere.
    model.navigation().setPage(AppPage::status);
    clean.startScan();
    ASSERT_EQ(clean.phase(), CleanPhase::scanning);
    EXPECT_EQ(model.operations().exclusive(), AppOperationKind::cleanScan);
    EXPECT_TRUE(model.handleMonitoredEscape());
    EXPECT_EQ(clean.phase(), CleanPhase::idle);
    // With the scan stopped there is nothing left for Escape to act on, so the key is reported as
    // unused.
    EXPECT_FALSE(model.handleMonitoredEscape());

    clean.startScan();
    QFuture<void> stopped = model.features().clean.stopAndWait();
    // qWaitFor keeps processing events while it polls. Blocking on the future in this thread would
    // hold up whatever has to arrive through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 20'000));
    EXPECT_EQ(clean.phase(), CleanPhase::idle);
    // The cancelled run gives its admission back once its scan has returned.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !model.operations().exclusive(); }, 20'000));
}

// The model builds the Analyze controller with its share of the shell's rules: its pending
// plan freezes the shell, Escape stops its work on its page, and a quit waits for its run.
TEST_F(ModelTest, TheAnalyzeControllerAnswersTheShellsRules)
{
    test::AnalyzeControllerFixture scans;
    model.installAnalyze({.configuration = scans.fixture.configuration({}, scans.clock.clock()),
        .dependencies = scans.dependencies,
        .cache = std::nullopt,
        .search = {},
        .openFile = [](const std::string &) {}});
    AnalyzeController &analyze = *model.analyze();
    ShellFeature &feature = model.features().analyze;
    // Answers the scan request with the given index and waits for the controller and the
    // coordinator to come to rest. If the count was n before a navigation, the new request has
    // index n and exists once the count is n + 1, hence the "greater than" test.
    const auto answered = [&](std::size_t index, const AnalyzeScanResult &result) {
        if (!test::waitUntil([&] { return scans.scans.count() > index; }))
            return false;
        scans.scans.answer(index, result);
        return test::waitUntil([&] { return !analyze.isBusy() && !model.operations().active(); });
    };

    // A quit waits until the run has given its admission back.
    analyze.refresh();
    ASSERT_TRUE(analyze.scanning());
    QFuture<void> stopped = feature.stopAndWait();
    // Stopping is not immediate: the future is still open right after the call, and finishes only
    // once events have been processed.
    EXPECT_FALSE(stopped.isFinished());
    ASSERT_TRUE(test::waitUntil([&] { return stopped.isFinished(); }));
    EXPECT_FALSE(model.operations().active());
    EXPECT_FALSE(analyze.scanning());

    // Escape stops the scan only on the Analyze page.
    analyze.refresh();
    ASSERT_TRUE(analyze.scanning());
    model.navigation().setPage(AppPage::status);
    EXPECT_FALSE(model.handleMonitoredEscape());
    model.navigation().setPage(AppPage::analyze);
    EXPECT_TRUE(model.handleMonitoredEscape());
    // Escape only asks the run to stop. The next part starts a new scan, so it waits until the
    // controller is idle and the operation has been given back.
    ASSERT_TRUE(test::waitUntil([&] { return !analyze.isBusy() && !model.operations().active(); }));

    // A plan under review holds navigation and sheets, and Escape leaves it alone.
    scans.fixture.writeFile("Users/current/work/draft.txt", "draft");
    const AnalyzeLocation work = scans.folder("work");
    AnalyzeScanResult shown = test::resultOf({test::reviewedEntry(work.url().path + "/draft.txt")});
    // The hand-made result must name the folder that is navigated to, as it stands in for a scan
    // of that place.
    shown.location = work;
    // Read before navigate(), because the new request raises the count and its index would then be
    // missed.
    const std::size_t before = scans.scans.count();
    analyze.navigate(work);
    ASSERT_TRUE(answered(before, shown));
    analyze.requestTrash(analyze.entries().front());
    // The plan is not there as soon as requestTrash() returns, so the checks on the frozen shell
    // wait for it.
    ASSERT_TRUE(test::waitUntil([&] { return analyze.pendingPlan().has_value(); }));
    EXPECT_TRUE(model.hasPendingPlan());
    EXPECT_TRUE(model.navigation().hooks().hasPendingPlan());
    model.present(ScopeTopic::about);
    EXPECT_EQ(scope(), std::nullopt);
    EXPECT_FALSE(model.handleMonitoredEscape());
    analyze.discardPlan();
    EXPECT_FALSE(model.hasPendingPlan());
    // The same call that did nothing under the plan now opens the sheet, which shows that the plan
    // alone was holding it back.
    model.present(ScopeTopic::about);
    EXPECT_EQ(scope(), ScopeTopic::about);
}

TEST_F(ModelTest, TheViewsReachTheModelThroughTheNavigationHooks)
{
    ShellHooks &hooks = model.navigation().hooks();
    hooks.perform(MoreAction::about);
    EXPECT_EQ(scope(), ScopeTopic::about);
    hooks.present(ScopeTopic::recover);
    EXPECT_EQ(scope(), ScopeTopic::recover);
    // Set only after both sheets have opened, since a pending plan would freeze perform() and
    // present(). The hooks were fetched earlier, so they must look the feature up at the time of
    // the call.
    model.features().clean.hasPendingPlan = [] { return true; };
    EXPECT_TRUE(hooks.hasPendingPlan());
    model.preferences().setShowAI(false);
    EXPECT_FALSE(hooks.showAI());
    // Stays false although the constructor of the test class has installed an action for the
    // update check.
    EXPECT_FALSE(hooks.canCheckForUpdates());
}

} // namespace
} // namespace quarnvel
