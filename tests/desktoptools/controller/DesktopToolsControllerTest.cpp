/*
 * Runs the controller against a fake helper, fake locks and a fake inspector, and checks the state
 * it publishes, the actions it sends and the locks it takes. Most steps go through Tools::settle,
 * which starts an operation and processes events until the controller is idle; only then are state
 * and recorded calls compared. The answer set on the fake helper decides what the controller is
 * told, so a test changes it, or the power, between operations to play outside events. Steps that
 * must look at the controller in the middle of its work skip settle and poll with qWaitFor
 * instead.
 */
#include "desktoptools/controller/DesktopToolsController.h"

#include "DesktopToolsFakes.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using enum DesktopToolsAction;
using Fan = DesktopFanMode;
using Battery = DesktopBatteryMode;

// Compared word for word with errorMessage, so a new wording in the controller has to be repeated
// here.
constexpr std::string_view installFirst
    = "Install fan and battery controls in Fan & Battery first (asks for your password).";

// Success is set before fill runs, so fill can still overrule it. Without an argument the empty
// std::function is skipped and the receipt reports success but confirms no mode, which is what the
// unconfirmed Stay Awake case needs.
DesktopToolsReceipt confirmed(std::function<void(DesktopToolsReceipt &)> fill = {})
{
    DesktopToolsReceipt receipt;
    receipt.succeeded = true;
    if (fill)
        fill(receipt);
    return receipt;
}

// Capabilities with only the charge filled in, for receipts that carry the helper's own reading;
// the other fields keep their defaults.
DesktopToolsCapabilities charge(std::int64_t percent)
{
    DesktopToolsCapabilities capabilities;
    capabilities.batteryPercent = percent;
    return capabilities;
}

// The controller over a fake helper, fake locks and a fake inspector, on AC power.
struct Tools {
    // Shared with the controller, so a test can change what a fake reports and read what it
    // recorded while the controller is using it.
    std::shared_ptr<test::FakeDesktopHelper> helper = std::make_shared<test::FakeDesktopHelper>();
    std::shared_ptr<test::FakeKeepAwakeLocks> locks = std::make_shared<test::FakeKeepAwakeLocks>();
    std::shared_ptr<test::FakeInspector> inspector = std::make_shared<test::FakeInspector>();
    // The lambda given to the controller reads this member at each call, so a test may set it
    // after construction. It is declared before controller so that it is initialised first. As the
    // lambda captures this, a Tools must not change its address.
    bool artifactsGone = true;
    DesktopToolsController controller;

    // An hour between passes keeps the monitor's own timing out of the tests, which call pass
    // where they need one. The monitor loop test hands in 30 ms instead.
    explicit Tools(std::chrono::milliseconds interval = std::chrono::hours(1))
        : controller(DesktopToolsServices {helper, locks, inspector, [this] { return artifactsGone; }}, interval)
    {
        inspector->setPower(true, 80);
        // What the helper confirms for each action, as a real one would.
        helper->setAnswer([](DesktopToolsAction action) -> DesktopToolsResult<DesktopToolsReceipt> {
            // Capturing action by reference is fine here because confirmed calls the lambda before
            // it returns.
            return confirmed([&](DesktopToolsReceipt &r) {
                switch (action) {
                case awakeStart:
                    r.awakeActive = true;
                    break;
                case awakeStop:
                    r.awakeActive = false;
                    break;
                case awdlStart:
                    r.wifiLowLatency = true;
                    break;
                case awdlStop:
                    r.wifiLowLatency = false;
                    break;
                case fanCool:
                    r.fanMode = Fan::cool;
                    break;
                case fanMax:
                    r.fanMode = Fan::max;
                    break;
                case fanAuto:
                    r.fanMode = Fan::automatic;
                    break;
                case batteryLimit:
                    r.batteryMode = Battery::limit80;
                    break;
                case batteryOff:
                    r.batteryMode = Battery::off;
                    break;
                // The remaining actions, such as inspect, restoreAll and removeHelper, get a plain
                // success with the state fields left at the receipt's defaults.
                default:
                    break;
                }
            });
        });
    }

    // Runs what start begins and waits until the controller is idle again.
    void settle(const std::function<void()> &start)
    {
        // The spy has to exist before start runs, or a change emitted inside start would be missed
        // and the wait below would time out.
        QSignalSpy spy(&controller, &DesktopToolsController::changed);
        start();
        // Being idle is not enough: a change must have been seen as well, so a start that emits
        // nothing fails after ten seconds. ASSERT_TRUE returns from settle only; the calling test
        // goes on after a failure.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !controller.busy() && !spy.isEmpty() && settled(spy); }, 10'000));
    }
    // One monitor pass started by hand. It goes through settle, so the pass must emit a change
    // even when it alters little.
    void pass()
    {
        settle([&] { controller.monitorOnce(); });
    }
    [[nodiscard]] const DesktopToolsControllerState &state() const { return controller.state(); }

private:
    // The last change came from finished work, not from the start of an operation.
    [[nodiscard]] bool settled(QSignalSpy &spy)
    {
        // Delivers events still queued and then looks at busy again, because handling them may
        // have started or finished work.
        QCoreApplication::processEvents();
        return spy.count() >= 1 && !controller.busy();
    }
};

TEST(DesktopToolsController, OperationsPublishOnlyWhatTheHelperConfirms)
{
    // Each row is a whole scenario: the power and helper before the operation, the operation, an
    // optional answer, and then everything that may be seen afterwards. An empty answer is an
    // empty std::function, and an empty error means that no message is published.
    const struct {
        const char *name;
        bool helperInstalled;
        std::optional<bool> onAC;
        std::optional<std::int64_t> percent;
        std::function<void(DesktopToolsController &)> operation;
        std::function<DesktopToolsResult<DesktopToolsReceipt>(DesktopToolsAction)> answer; // none: the usual ones
        // The complete list in order, so an additional action fails the case as much as a missing
        // one.
        std::vector<DesktopToolsAction> sent;
        // The modes passed to the locks, in order. Screen only takes a lock without sending an
        // action, which is why it works with no helper installed, while fan control is refused
        // there.
        std::vector<std::optional<KeepAwakeMode>> locks;
        bool awakeActive;
        // Active and paused can both be true. On battery at 10 % Stay Awake is on but paused, with
        // nothing sent and no lock set; at 11 % awakeStart is sent and the lock is taken. An
        // unknown charge does not pause it.
        bool awakePaused;
        std::optional<std::string> error;
    } cases[] = {
        {"fan max without the helper", false, true, 80, [](auto &c) { c.setFan(Fan::max, false); }, {}, {}, {}, false,
            false, std::string(installFirst)},
        {"screen only without the helper", false, true, 80,
            [](auto &c) { c.setKeepAwake(true, KeepAwakeMode::screenOnly); }, {}, {}, {KeepAwakeMode::screenOnly}, true,
            false, {}},
        {"tasks only at 10 % on battery", true, false, 10,
            [](auto &c) { c.setKeepAwake(true, KeepAwakeMode::tasksOnly); }, {}, {}, {}, true, true, {}},
        {"tasks only at 11 % on battery", true, false, 11,
            [](auto &c) { c.setKeepAwake(true, KeepAwakeMode::tasksOnly); }, {}, {awakeStart},
            {KeepAwakeMode::tasksOnly}, true, false, {}},
        {"tasks only, charge unknown", true, false, std::nullopt,
            [](auto &c) { c.setKeepAwake(true, KeepAwakeMode::tasksOnly); }, {}, {awakeStart},
            {KeepAwakeMode::tasksOnly}, true, false, {}},
        {"an unconfirmed Stay Awake holds nothing", true, true, 80,
            [](auto &c) { c.setKeepAwake(true, KeepAwakeMode::screenAndTasks); },
            [](DesktopToolsAction) { return confirmed(); }, {awakeStart}, {}, false, false,
            "Stay Awake couldn't be turned on. Try again."},
        {"a failure receipt", true, true, 80, [](auto &c) { c.setFan(Fan::cool, true); },
            [](DesktopToolsAction) { return DesktopToolsReceipt::failure("The fans cannot be reached."); }, {fanCool},
            {}, false, false, "The fans cannot be reached."},
        {"a full charge already at 100 %", true, false, 100, [](auto &c) { c.setBattery(Battery::chargeToFull); },
            [](DesktopToolsAction) {
                // The helper answers with limit80 although a full charge was asked for. The charge
                // in the receipt decides: at 100 % there was nothing left to charge, so this
                // counts as success.
                return confirmed([](auto &r) {
                    r.batteryMode = Battery::limit80;
                    r.capabilities = charge(100);
                });
            },
            {batteryFull}, {}, false, false, {}},
        {"a full charge at 99 %", true, false, 99, [](auto &c) { c.setBattery(Battery::chargeToFull); },
            [](DesktopToolsAction) {
                // The same answer with one percent less: the battery is not full and the mode is
                // not the one requested, so an error is published.
                return confirmed([](auto &r) {
                    r.batteryMode = Battery::limit80;
                    r.capabilities = charge(99);
                });
            },
            {batteryFull}, {}, false, false, "The battery setting couldn't be changed. Try again."},
    };
    for (const auto &c : cases) {
        Tools tools;
        tools.helper->setInstalled(c.helperInstalled);
        // Replaces the AC power and 80 % set by the Tools constructor before the operation can
        // read them.
        tools.inspector->setPower(c.onAC, c.percent);
        if (c.answer)
            tools.helper->setAnswer(c.answer);
        // The refused fan request passes through here too, so a refusal also has to emit a change.
        tools.settle([&] { c.operation(tools.controller); });
        EXPECT_EQ(tools.helper->actions(), c.sent) << c.name;
        EXPECT_EQ(tools.locks->sets, c.locks) << c.name;
        EXPECT_EQ(tools.state().awakeActive, c.awakeActive) << c.name;
        EXPECT_EQ(tools.state().awakePaused, c.awakePaused) << c.name;
        EXPECT_EQ(tools.state().errorMessage, c.error) << c.name;
        EXPECT_EQ(tools.state().helperInstalled, c.helperInstalled) << c.name;
    }
}

TEST(DesktopToolsController, OneOperationAtATimeAndRepairsAreQuietOnRefresh)
{
    Tools tools;
    // All three calls are made in one go, while the controller is still busy with the first. The
    // later ones are dropped, not queued: only fanCool is sent and no message appears.
    tools.settle([&] {
        tools.controller.setFan(Fan::cool, true);
        tools.controller.setFan(Fan::max, true); // ignored, no message
        tools.controller.confirmHelperRemoval(); // nothing pending
    });
    EXPECT_EQ(tools.helper->actions(), std::vector {fanCool});
    EXPECT_EQ(tools.state().fanMode, Fan::cool);
    EXPECT_FALSE(tools.state().errorMessage);
    const auto calls = tools.helper->calls();
    // The expression is false just when endAfterCooling is true, so this checks that the second
    // argument of setFan reaches the helper.
    EXPECT_FALSE(calls[0].endAfterCooling ^ true);

    Tools outdated;
    // A marker for the local inspector's values. Finding it in the state later shows that they are
    // published when the helper gives no usable receipt.
    outdated.inspector->capabilities.detail = "local";
    outdated.helper->setAnswer([](DesktopToolsAction) -> DesktopToolsResult<DesktopToolsReceipt> {
        // Each action now fails with a repair error. A refresh only turns it into helperOutdated,
        // because the user asked for nothing that failed.
        return std::unexpected(DesktopToolsError::needsRepair("no verified receipt"));
    });
    outdated.settle([&] { outdated.controller.refresh(); });
    EXPECT_FALSE(outdated.state().errorMessage);
    EXPECT_TRUE(outdated.state().helperOutdated);
    ASSERT_TRUE(outdated.state().capabilities);
    EXPECT_EQ(outdated.state().capabilities->detail, "local");

    // Elsewhere a repair is asked for in so many words.
    outdated.settle([&] { outdated.controller.setFan(Fan::cool, true); });
    EXPECT_EQ(outdated.state().errorMessage,
        "Fan & Battery controls need an update. Click Update… in Fan & Battery (asks for your password).");
}

TEST(DesktopToolsController, TheMonitorPausesStaysPausedAndResumesStayAwake)
{
    Tools tools;
    tools.settle([&] { tools.controller.setKeepAwake(true, KeepAwakeMode::tasksOnly); });
    ASSERT_TRUE(tools.state().awakeActive);

    // The steps build on each other and must keep their order. At 9 % on battery the helper is
    // told to stop and the lock goes. At 50 %, still on battery, it stays paused, so a higher
    // charge alone does not resume it. AC power at the same 50 % does, with the original mode.
    const struct {
        std::optional<bool> onAC;
        std::int64_t percent;
        std::vector<DesktopToolsAction> sent; // after the pass's own inspect
        std::optional<KeepAwakeMode> held;
        bool paused;
    } steps[] = {
        {false, 9, {awakeStop, inspect}, std::nullopt, true},
        {false, 50, {inspect}, std::nullopt, true},
        {true, 50, {awakeStart, inspect}, KeepAwakeMode::tasksOnly, false},
    };
    for (const auto &step : steps) {
        tools.inspector->setPower(step.onAC, step.percent);
        // Counted before the pass, so that only what this pass adds is compared and not the
        // actions of earlier steps.
        const std::size_t before = tools.helper->actions().size();
        tools.pass();
        // Held in a variable because actions returns a new vector each time; begin and end must
        // come from the same one.
        const auto actions = tools.helper->actions();
        EXPECT_EQ(std::vector(actions.begin() + static_cast<std::ptrdiff_t>(before), actions.end()), step.sent)
            << step.percent;
        EXPECT_EQ(tools.locks->held, step.held) << step.percent;
        EXPECT_EQ(tools.state().awakePaused, step.paused) << step.percent;
        // Pausing does not switch Stay Awake off: it stays active in all steps, which lets the
        // last one resume it.
        EXPECT_TRUE(tools.state().awakeActive);
    }

    Tools screen;
    screen.settle([&] { screen.controller.setKeepAwake(true, KeepAwakeMode::screenOnly); });
    // With the helper gone, the pass at 5 % must still pause by releasing the local lock. The
    // action list is empty at the end, so screen only did not use the helper even while it was
    // installed.
    screen.helper->setInstalled(false);
    screen.inspector->setPower(false, 5);
    screen.pass();
    EXPECT_TRUE(screen.state().awakePaused);
    EXPECT_EQ(screen.locks->held, std::nullopt);
    EXPECT_TRUE(screen.helper->actions().empty());
}

TEST(DesktopToolsController, WiFiTurnedBackOnBehindTheControlLeavesANotice)
{
    Tools tools;
    tools.settle([&] { tools.controller.setWiFiLowLatency(true); });
    ASSERT_TRUE(tools.state().wifiLowLatency);
    // From here on the helper reports low latency as off for any action, as if something else had
    // switched it.
    tools.helper->setAnswer([](DesktopToolsAction) { return confirmed([](auto &r) { r.wifiLowLatency = false; }); });
    tools.pass();
    EXPECT_FALSE(tools.state().wifiLowLatency);
    // In the words the sheet uses for the mode: power saving, not AirDrop.
    EXPECT_EQ(tools.state().wifiNotice,
        "Wi-Fi power saving was turned back on, so Wi-Fi Low Latency went off. Turn it on again if you need it.");
    // The helper still answers that the mode is off, so this request is not confirmed. What counts
    // is that a new request clears the old notice.
    tools.settle([&] { tools.controller.setWiFiLowLatency(true); });
    EXPECT_FALSE(tools.state().wifiNotice);
}

TEST(DesktopToolsController, TheMonitorRunsWhileAControlIsOnAndEndsWhenNothingIs)
{
    Tools tools(std::chrono::milliseconds(30));
    tools.settle([&] { tools.controller.setFan(Fan::cool, true); });
    // One action is fanCool itself, so a count of three means that the loop has sent at least two
    // more without a call from the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools.helper->actions().size() >= 3; }, 5'000)) << "passes ran";
    // The helper ends the boost: the next pass publishes it and the loop ends.
    tools.helper->setAnswer([](DesktopToolsAction) { return confirmed([](auto &r) { r.fanMode = Fan::automatic; }); });
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools.state().fanMode == Fan::automatic; }, 5'000));
    // The first wait, more than six intervals of 30 ms, lets a pass already under way finish. The
    // count taken after it must then hold through a second wait of the same length.
    QTest::qWait(200);
    const std::size_t settled = tools.helper->actions().size();
    QTest::qWait(200);
    EXPECT_EQ(tools.helper->actions().size(), settled);
}

TEST(DesktopToolsController, RemovalRestoresEverythingFirstAndChecksThatNoAccessIsLeft)
{
    for (const bool artifactsGone : {true, false}) {
        Tools tools;
        tools.artifactsGone = artifactsGone;
        tools.settle([&] { tools.controller.setFan(Fan::cool, true); });
        // Only asks for confirmation: the state shows it as pending, but nothing is sent until
        // confirmHelperRemoval.
        tools.controller.requestHelperRemoval();
        ASSERT_TRUE(tools.state().helperRemovalPending);
        tools.controller.setFan(Fan::max, true); // ignored while the confirmation shows
        const auto base = tools.helper->answer();
        // Wraps the usual answer so that removeHelper also changes what installed reports. The
        // helper is captured as a plain pointer because it stores this function itself; a shared
        // pointer would keep it alive forever.
        tools.helper->setAnswer([helper = tools.helper.get(), base](DesktopToolsAction action) {
            if (action == removeHelper)
                helper->setInstalled(false);
            return base(action);
        });
        tools.settle([&] { tools.controller.confirmHelperRemoval(); });
        // The absence of fanMax proves that the request during the confirmation was ignored.
        // restoreAll has to come before removeHelper, since after the removal no helper is left to
        // restore the fans.
        EXPECT_EQ(tools.helper->actions(), (std::vector {fanCool, restoreAll, removeHelper})) << artifactsGone;
        EXPECT_FALSE(tools.state().helperRemovalPending);
        EXPECT_FALSE(tools.state().helperInstalled);
        EXPECT_EQ(tools.state().fanMode, Fan::automatic);
        EXPECT_FALSE(tools.state().privilegedStateMayExist);
        // Both runs end with the helper gone and the fans automatic. They differ only in the
        // message, which depends on the check that artifactsGone answers.
        EXPECT_EQ(tools.state().errorMessage,
            artifactsGone ? std::nullopt
                          : std::optional<std::string>("The helper reported removal but an access artifact remains or "
                                                       "could not be verified. Retry or repair the installation."));
    }
}

TEST(DesktopToolsController, CancelAndQuitEndAnInstallationWaitingForItsPrompt)
{
    Tools tools;
    tools.helper->setInstalled(false);
    tools.helper->setHoldPrompt(true);
    // Called outside settle because the held prompt keeps the controller busy. installing is
    // expected to be true as soon as the call returns.
    tools.controller.installHelper();
    EXPECT_TRUE(tools.controller.installing());
    // The count rises inside the fake's install, so the cancellation below meets a prompt that is
    // really waiting and not an installation yet to start.
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools.helper->installCount() == 1; }, 10'000));
    tools.controller.cancelInstall();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tools.controller.busy(); }, 10'000));
    EXPECT_FALSE(tools.controller.installing());
    EXPECT_FALSE(tools.state().helperInstalled);
    // The message is dereferenced only when the check fails, and then it has a value. The fake
    // does return a cancellation error, which the controller must keep to itself.
    EXPECT_FALSE(tools.state().errorMessage) << *tools.state().errorMessage; // the user knows

    // The next installation asks again; quitting ends its prompt too.
    tools.controller.installHelper();
    ASSERT_TRUE(QTest::qWaitFor([&] { return tools.helper->installCount() == 2; }, 10'000));
    // The prompt is still held, so the answer can finish only if quitting stops the waiting
    // installation.
    auto answer = tools.controller.stopAndRestore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 10'000));
    EXPECT_FALSE(tools.controller.installing());
}

TEST(DesktopToolsController, QuitRestoresWhatThisRunChanged)
{
    // Only the screen lock was used and the helper is not installed: nothing to ask.
    Tools screen;
    screen.helper->setInstalled(false);
    screen.settle([&] { screen.controller.setKeepAwake(true, KeepAwakeMode::screenOnly); });
    auto answer = screen.controller.stopAndRestore();
    // Polling with qWaitFor keeps the event loop running while the future is pending.
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 5'000));
    EXPECT_TRUE(answer.result());
    EXPECT_TRUE(screen.helper->actions().empty());
    EXPECT_EQ(screen.locks->held, std::nullopt);
    EXPECT_FALSE(screen.state().awakeActive);

    // The fans were boosted, then the helper was deleted by hand.
    Tools deleted;
    deleted.settle([&] { deleted.controller.setFan(Fan::cool, true); });
    deleted.helper->setInstalled(false);
    // The boost was confirmed earlier and there is no helper to undo it, so the answer is false
    // and a message explains why.
    answer = deleted.controller.stopAndRestore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 5'000));
    EXPECT_FALSE(answer.result());
    EXPECT_EQ(deleted.state().errorMessage,
        "Fan and battery settings could not be confirmed as restored. Reinstall in Fan & Battery, then quit again.");
    // A declined quit leaves the controller usable.
    deleted.helper->setInstalled(true);
    deleted.settle([&] { deleted.controller.setFan(Fan::automatic, true); });
    EXPECT_EQ(deleted.helper->actions().back(), fanAuto);

    // While an operation runs the restore waits for it.
    Tools running;
    running.helper->hold();
    running.controller.setFan(Fan::max, false);
    // The fake records a request before it holds it, so the count reaches one while fanMax is
    // still unanswered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return running.helper->actions().size() == 1; }, 5'000));
    answer = running.controller.stopAndRestore();
    // Gives a restore that fails to wait enough time to show up in the list checked next.
    QTest::qWait(50);
    EXPECT_EQ(running.helper->actions(), std::vector {fanMax});
    running.helper->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 5'000));
    EXPECT_TRUE(answer.result());
    EXPECT_EQ(running.helper->actions(), (std::vector {fanMax, restoreAll}));
    EXPECT_EQ(running.state().fanMode, Fan::automatic);
    EXPECT_FALSE(running.state().privilegedStateMayExist);

    // Nothing active with the helper installed: restoreAll is still sent, its failure ignored.
    Tools idle;
    // This run changed nothing, so a failed restoreAll loses nothing and the answer is still true,
    // unlike the boosted fans above.
    idle.helper->setAnswer([](DesktopToolsAction) { return DesktopToolsReceipt::failure("Busy."); });
    answer = idle.controller.stopAndRestore();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answer.isFinished(); }, 5'000));
    EXPECT_TRUE(answer.result());
    EXPECT_EQ(idle.helper->actions(), std::vector {restoreAll});
}

} // namespace
} // namespace quarnvel
