/*
 * Drives the real sheet in a window over fake tools and checks what it shows, what takes clicks
 * and which requests it sends. A test fills a controller state, publishes it through the fake and
 * then looks widgets up by their object names. Clicks go back through the view's model into the
 * fake's log or, for settings, into a preferences file of the fixture's own. The log already holds
 * the refresh sent on showing, so tests that compare requests clear it first.
 */
#include "desktoptools/ui/DesktopToolsView.h"

#include "DesktopToolsFakeModel.h"
#include "desktoptools/ui/DesktopModeButton.h"
#include "foundation/qt/AppPreferences.h"
#include "platform/PropertyListStore.h"
#include "support/TemporaryFolder.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVSwitch.h"

#include <QComboBox>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// The starting point for most states here. The fans differ in their lower bound, and the second
// has no reading, so their two lines cannot be mistaken for each other.
DesktopToolsCapabilities twoFansAndACharger()
{
    DesktopToolsCapabilities capabilities;
    capabilities.hardwareAccess = DesktopToolsCapabilities::HardwareAccess::available;
    capabilities.fans = {{0, 1200, 5779.6, 2400.9}, {1, 1000, 5000, std::nullopt}};
    capabilities.hasInternalBattery = true;
    capabilities.batteryPercent = 80;
    capabilities.chargingControlAvailable = true;
    capabilities.awdlAvailable = true;
    return capabilities;
}

// One sheet over the fake tools, in a window, with its own settings file.
struct SheetFixture {
    // With batterySettings false the view gets an empty function, which stands for a computer with
    // no program to open.
    explicit SheetFixture(bool batterySettings = true)
    {
        window.resize(900, 760);
        view = new DesktopToolsView(tools.model(), preferences,
            {.onClose = [this] { ++closes; },
                .openBatterySettings
                = batterySettings ? std::function<void()>([this] { ++batteryOpened; }) : std::function<void()>()},
            &window);
        window.show();
        view->show();
        test::settleViews();
    }

    // Gives null when the sheet has no such widget of that type. A widget that is merely hidden is
    // still found, so its enabled state can be checked.
    template <typename Widget = QPushButton> Widget *find(const QString &identifier) const
    {
        return view->findChild<Widget *>(identifier);
    }
    [[nodiscard]] testing::AssertionResult click(const QString &identifier) const
    {
        return test::clickWhenEnabled(find<QAbstractButton>(identifier));
    }
    // Asks whether the widget would show if the view did, so the answer does not depend on the
    // window. A missing widget counts as not shown.
    [[nodiscard]] bool shows(const QString &identifier) const
    {
        QWidget *widget = find<QWidget>(identifier);
        return widget && widget->isVisibleTo(view);
    }

    // Members are destroyed from the last to the first. The window goes before tools and
    // preferences and takes the view, its child, with it, so the view never outlives what it
    // refers to.
    test::TemporaryFolder folder;
    AppPreferences preferences {std::make_shared<PropertyListStore>(folder / "settings.plist")};
    test::FakeDesktopTools tools;
    QWidget window;
    DesktopToolsView *view = nullptr;
    int closes = 0;
    int batteryOpened = 0;
};

// The table fills these fields by position: one flag for busy, five for what shows and seven for
// what takes clicks. Moving a field shifts the meaning of the rows, and as the flags are all bool
// the compiler would not notice.
struct EnabledCase {
    const char *name;
    std::function<void(DesktopToolsControllerState &)> set;
    bool busy;
    // What shows.
    bool install, update, remove, outdatedWarning, chargeNote;
    // What takes clicks.
    bool helperButtons, stayAwake, fanAuto, fanBoost, batteryOff, batteryLimit, footer;
};

class DesktopToolsEnabledState : public testing::TestWithParam<EnabledCase> { };

TEST_P(DesktopToolsEnabledState, ControlsFollowTheHelperAndTheHardware)
{
    const EnabledCase &row = GetParam();
    SheetFixture f;
    DesktopToolsControllerState state;
    state.helperInstalled = true;
    state.capabilities = twoFansAndACharger();
    // Runs after the defaults are in place, because several rows reach through the optional
    // capabilities to change a single field.
    row.set(state);
    f.tools.show(state, row.busy);

    EXPECT_EQ(f.shows("qv-tools-helper-install"), row.install);
    EXPECT_EQ(f.shows("qv-tools-helper-update"), row.update);
    EXPECT_EQ(f.shows("qv-tools-helper-remove"), row.remove);
    EXPECT_EQ(f.shows("qv-tools-outdated"), row.outdatedWarning);
    EXPECT_EQ(f.shows("qv-tools-charge-note"), row.chargeNote);
    // The button comes with the note here because the default fixture supplies a function to open
    // the settings.
    EXPECT_EQ(f.shows("qv-tools-battery-settings"), row.chargeNote);
    EXPECT_EQ(f.shows("qv-tools-progress"), row.busy);
    // These buttons are checked in every row, also while hidden, so they have to exist from the
    // start and follow the busy state even when not shown.
    for (const char *helper : {"qv-tools-helper-install", "qv-tools-helper-update", "qv-tools-helper-remove"})
        EXPECT_EQ(f.find(helper)->isEnabled(), row.helperButtons) << helper;
    EXPECT_EQ(f.find<QVSwitch>("qv-tools-awake")->isEnabled(), row.stayAwake);
    EXPECT_EQ(f.find<QComboBox>("qv-tools-awake-mode")->isEnabled(), row.stayAwake);
    EXPECT_EQ(f.find<DesktopModeButton>("qv-tools-fan-auto")->isEnabled(), row.fanAuto);
    EXPECT_EQ(f.find<DesktopModeButton>("qv-tools-fan-cool")->isEnabled(), row.fanBoost);
    EXPECT_EQ(f.find<DesktopModeButton>("qv-tools-fan-max")->isEnabled(), row.fanBoost);
    EXPECT_EQ(f.find<DesktopModeButton>("qv-tools-battery-off")->isEnabled(), row.batteryOff);
    EXPECT_EQ(f.find<DesktopModeButton>("qv-tools-battery-limit80")->isEnabled(), row.batteryLimit);
    EXPECT_EQ(f.find<DesktopModeButton>("qv-tools-battery-chargeToFull")->isEnabled(), row.batteryLimit);
    EXPECT_EQ(f.find("qv-tools-refresh")->isEnabled(), row.footer);
    EXPECT_EQ(f.find("qv-tools-turn-off")->isEnabled(), row.footer);
    // Never disabled.
    EXPECT_TRUE(f.find("qv-tools-close")->isEnabled());
    EXPECT_TRUE(f.find<QVSwitch>("qv-tools-release-fans")->isEnabled());
    EXPECT_TRUE(f.find("qv-tools-battery-settings")->isEnabled());

    // A disabled control ignores clicks; an enabled one sends its request.
    f.tools.calls.clear();
    // Cool needs both the helper and a fan. The row with an empty fan list therefore logs nothing
    // here, although Auto stays enabled in it.
    QTest::mouseClick(f.find<DesktopModeButton>("qv-tools-fan-cool"), Qt::LeftButton);
    EXPECT_EQ(f.tools.calls.size(), row.fanBoost ? 1U : 0U);
}

// Returning to Auto or Off needs less than the other modes: without capabilities both stay enabled
// while Cool, Max and the charge modes do not. A row's name becomes part of the test's name, so it
// may hold only letters and digits, without spaces.
INSTANTIATE_TEST_SUITE_P(Table, DesktopToolsEnabledState,
    testing::Values(EnabledCase {"helperNotInstalled", [](auto &s) { s.helperInstalled = false; }, false, true, false,
                        false, false, false, true, true, false, false, false, false, true},
        EnabledCase {"helperCurrent", [](auto &) {}, false, false, false, true, false, false, true, true, true, true,
            true, true, true},
        EnabledCase {"helperOutdated", [](auto &s) { s.helperOutdated = true; }, false, false, true, true, true, false,
            true, true, true, true, true, true, true},
        EnabledCase {"busy", [](auto &) {}, true, false, false, true, false, false, false, false, false, false, false,
            false, false},
        EnabledCase {"noCapabilities", [](auto &s) { s.capabilities.reset(); }, false, false, false, true, false, false,
            true, true, true, false, true, false, true},
        EnabledCase {"emptyFans", [](auto &s) { s.capabilities->fans.clear(); }, false, false, false, true, false,
            false, true, true, true, false, true, true, true},
        EnabledCase {"noChargeRoute", [](auto &s) { s.capabilities->chargingControlAvailable = false; }, false, false,
            false, true, false, true, true, true, true, true, true, false, true}),
    [](const testing::TestParamInfo<EnabledCase> &info) { return std::string(info.param.name); });

// The first half looks at the sheet before anything was published, when there are no capabilities
// to draw from. The second half publishes a full state, then a smaller one, to see that widgets
// also go away.
TEST(DesktopToolsView, ShowsOnlyWhatTheToolsPublished)
{
    SheetFixture f;
    EXPECT_EQ(f.tools.calls, std::vector<std::string> {"refresh"}); // on showing
    EXPECT_EQ(f.view->size(), QSize(660, 650));
    EXPECT_FALSE(f.shows("qv-tools-detail"));
    EXPECT_FALSE(f.shows("qv-tools-battery-percent"));
    EXPECT_FALSE(f.shows("qv-tools-error"));
    EXPECT_TRUE(f.view->findChildren<QLabel *>(QRegularExpression("^qv-tools-fan-line-")).isEmpty());

    DesktopToolsControllerState state;
    state.helperInstalled = true;
    state.capabilities = twoFansAndACharger();
    state.capabilities->detail = "This computer has no fans Quarnvel can control.";
    state.fanMode = DesktopFanMode::cool;
    state.batteryMode = DesktopBatteryMode::limit80;
    state.awakeActive = true;
    // Paused and active hold together: the switch stays on and a separate label tells of the
    // pause.
    state.awakePaused = true;
    state.errorMessage = "pkexec: user cancelled the request";
    f.tools.show(state);
    EXPECT_EQ(test::textOf(*f.view, "qv-tools-fan-line-0"), "Fan 1: 2400 RPM \u00b7 1200\u20135779 RPM");
    EXPECT_EQ(test::textOf(*f.view, "qv-tools-fan-line-1"), "Fan 2: Speed unknown \u00b7 1000\u20135000 RPM");
    EXPECT_EQ(test::textOf(*f.view, "qv-tools-battery-percent"), "Battery 80%");
    EXPECT_TRUE(f.shows("qv-tools-detail"));
    EXPECT_TRUE(f.shows("qv-tools-awake-paused"));
    EXPECT_TRUE(f.find<QVSwitch>("qv-tools-awake")->isChecked());
    EXPECT_TRUE(f.find<DesktopModeButton>("qv-tools-fan-cool")->selected());
    EXPECT_FALSE(f.find<DesktopModeButton>("qv-tools-fan-auto")->selected());
    EXPECT_TRUE(f.find<DesktopModeButton>("qv-tools-battery-limit80")->selected());
    // The label carries a plain sentence for the user, while the tooltip keeps the original
    // message for whoever needs the detail.
    QLabel *error = test::only<QLabel>(*f.view, "qv-tools-error");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text(), "Your password wasn't entered, so nothing was changed.");
    EXPECT_EQ(error->toolTip(), "pkexec: user cancelled the request");
    EXPECT_TRUE(error->textInteractionFlags() & Qt::TextSelectableByMouse);
    test::saveScreenshot(*f.view, "fan-battery-sheet-installed");

    // One fan gone: one line left, no stale widget.
    state.capabilities->fans.pop_back();
    state.errorMessage.reset();
    f.tools.show(state);
    EXPECT_EQ(f.view->findChildren<QLabel *>(QRegularExpression("^qv-tools-fan-line-")).size(), 1);
    EXPECT_FALSE(f.shows("qv-tools-error"));
}

// What the sheet says on a computer with nothing to control: no systemd to run the helper's
// guardian, no fans to return, and an error that shows within the sheet, not below it.
TEST(DesktopToolsView, AComputerWithNothingToControlIsToldSo)
{
    SheetFixture f;
    DesktopToolsControllerState state;
    state.system.serviceManagerRuns = false;
    // Present but empty, which differs from no capabilities at all: the hardware was looked at and
    // has no fans.
    state.capabilities = DesktopToolsCapabilities {};
    state.capabilities->hardwareAccess = DesktopToolsCapabilities::HardwareAccess::available;
    state.errorMessage = "Stay Awake can't keep the screen on: this desktop session has neither a screen saver "
                         "service nor the inhibit portal.";
    f.tools.show(state);
    EXPECT_FALSE(f.shows("qv-tools-helper-install"));
    EXPECT_TRUE(f.shows("qv-tools-helper-unavailable"));
    EXPECT_FALSE(f.shows("qv-tools-release-fans")) << "no fans to return";
    QLabel *error = test::only<QLabel>(*f.view, "qv-tools-error");
    ASSERT_TRUE(error && error->isVisibleTo(f.view));
    // This message has no shorter wording to check, but its original must be kept in the tooltip
    // as for other errors.
    EXPECT_EQ(error->toolTip().toStdString(), *state.errorMessage);
    // Whatever the scroll position, the error lies in the sheet's visible part.
    const QRect shown(error->mapTo(f.view, QPoint(0, 0)), error->size());
    EXPECT_TRUE(f.view->rect().contains(shown)) << shown.y() << "+" << shown.height();
    // The error lies outside the scrolled content, so moving the content cannot carry it out of
    // view.
    QWidget *content = f.find<QWidget>("qv-tools-content");
    ASSERT_TRUE(content);
    EXPECT_FALSE(content->isAncestorOf(error));
    test::saveScreenshot(*f.view, "fan-battery-sheet-nothing-to-control");

    // With systemd and fans: Install, and the fans' return.
    state.system.serviceManagerRuns = true;
    state.capabilities = twoFansAndACharger();
    state.errorMessage.reset();
    f.tools.show(state);
    EXPECT_TRUE(f.shows("qv-tools-helper-install"));
    EXPECT_FALSE(f.shows("qv-tools-helper-unavailable"));
    EXPECT_TRUE(f.shows("qv-tools-release-fans"));
}

// Install is offered only where systemd runs and the helper would have a control that can
// work; elsewhere the sheet says why. A helper an earlier version installed without systemd
// cannot be updated: the sheet offers Uninstall and points to the removal by hand.
TEST(DesktopToolsView, InstallIsOfferedOnlyWhereAControlCanWork)
{
    const QString noSystemd = "Fan, battery and Wi-Fi controls need systemd, which isn't running on this computer. "
                              "Keeping only the screen on works without it.";
    const QString nothing = "This computer has no fan, charge limit or Wi-Fi that Quarnvel can control, so there is "
                            "nothing to install. Keeping only the screen on works without it.";
    const QString noIw = "This computer has no fan or charge limit that Quarnvel can control, and Wi-Fi Low Latency "
                         "needs the iw tool. Install the iw package, then open this again. Keeping only the screen "
                         "on works without an install.";
    // The local inspection's word on the hardware, shown only where the controls can work.
    const std::string ready = "Fan and battery controls are ready.";
    // Known, accessible hardware with nothing to control. A case then adds the one thing it is
    // about, so that thing alone decides whether Install shows.
    const auto bare = [&] {
        DesktopToolsCapabilities capabilities;
        capabilities.hardwareAccess = DesktopToolsCapabilities::HardwareAccess::available;
        capabilities.detail = ready;
        return capabilities;
    };
    // The cases give these fields by position. The set function runs on a state that already has
    // capabilities, so it may reach into them or drop them.
    struct Case {
        const char *name;
        std::function<void(DesktopToolsControllerState &)> set;
        bool install;
        QString unavailable; // empty: not shown
        bool update, manualRemoval;
    };
    const Case cases[] = {
        {"nothing to control", [](auto &) {}, false, nothing, false, false},
        {"Wi-Fi without iw",
            [](auto &s) {
                s.system.wireless = true;
                s.system.iw = false;
            },
            false, noIw, false, false},
        {"Wi-Fi with iw", [](auto &s) { s.system.wireless = s.system.iw = true; }, true, {}, false, false},
        {"a charge limit", [](auto &s) { s.capabilities->chargingControlAvailable = true; }, true, {}, false, false},
        {"a fan",
            [](auto &s) {
                s.capabilities->fans = {{0, 1200, 5000, 2400}};
            },
            true, {}, false, false},
        {"hardware not yet known", [](auto &s) { s.capabilities.reset(); }, true, {}, false, false},
        {"hardware closed to the account",
            [](auto &s) {
                // Closed hardware may still hold a control that the helper could reach, so Install
                // is offered although no fan or charge limit is listed.
                s.capabilities->hardwareAccess = DesktopToolsCapabilities::HardwareAccess::permissionRequired;
            },
            true, {}, false, false},
        {"no systemd",
            [&](auto &s) {
                // Fans and a charge limit are there, so the missing service manager alone must
                // withhold Install and put its own reason first.
                s.system.serviceManagerRuns = false;
                s.capabilities = twoFansAndACharger();
                s.capabilities->detail = ready;
            },
            false, noSystemd, false, false},
        {"an earlier helper without systemd",
            [&](auto &s) {
                // An installed helper gets no reason for a missing Install, so the text is empty.
                // Without systemd it cannot be updated either, which leaves removal, with the note
                // on doing it by hand.
                s.system.serviceManagerRuns = false;
                s.helperInstalled = s.helperOutdated = true;
            },
            false, {}, false, true},
        {"an earlier helper with systemd", [&](auto &s) { s.helperInstalled = s.helperOutdated = true; }, false, {},
            true, false},
    };
    // One fixture serves all the cases, so a row also fails if the view keeps something a previous
    // row had shown.
    SheetFixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        DesktopToolsControllerState state;
        // Set explicitly, so Wi-Fi counts only in the two cases that turn it on.
        state.system.wireless = false;
        state.capabilities = bare();
        c.set(state);
        f.tools.show(state);
        EXPECT_EQ(f.shows("qv-tools-helper-install"), c.install);
        EXPECT_EQ(f.shows("qv-tools-helper-unavailable"), !c.unavailable.isEmpty());
        if (!c.unavailable.isEmpty()) {
            EXPECT_EQ(f.find<QLabel>("qv-tools-helper-unavailable")->text(), c.unavailable);
        }
        EXPECT_EQ(f.shows("qv-tools-helper-update"), c.update);
        EXPECT_EQ(f.shows("qv-tools-outdated"), c.update);
        // Uninstall depends on the installed helper alone, and so shows in both of the last two
        // cases, with and without systemd.
        EXPECT_EQ(f.shows("qv-tools-helper-remove"), state.helperInstalled);
        EXPECT_EQ(f.shows("qv-tools-manual-removal"), c.manualRemoval);
        // The detail needs a running service manager, a helper that is installed or on offer, and
        // known capabilities. With nothing to control, Install is not offered and the detail stays
        // hidden although it has text. With hardware not yet known, Install is offered but there
        // is no detail to show.
        const bool controlsCanWork = state.system.serviceManagerRuns && (state.helperInstalled || c.install);
        EXPECT_EQ(f.shows("qv-tools-detail"), controlsCanWork && state.capabilities.has_value());
    }
}

TEST(DesktopToolsView, ControlsSendTheirRequestsAndSettings)
{
    SheetFixture f;
    DesktopToolsControllerState state;
    state.helperInstalled = true;
    state.capabilities = twoFansAndACharger();
    state.fanMode = DesktopFanMode::max;
    state.batteryMode = DesktopBatteryMode::off;
    f.tools.show(state);
    // Drops the refresh from the first showing, so the log compared below starts with the first
    // click.
    f.tools.calls.clear();

    // The caption follows the chosen mode; the picker writes the setting only.
    EXPECT_EQ(f.find<QLabel>("qv-tools-awake-caption")->text(),
        "Keeps the screen on. Closing the lid still puts your computer to sleep.");
    auto *mode = f.find<QComboBox>("qv-tools-awake-mode");
    EXPECT_EQ(mode->currentText(), "Screen only");
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the signal is sent by hand.
    mode->setCurrentIndex(1);
    emit mode->activated(1);
    EXPECT_EQ(f.preferences.keepAwakeMode(), KeepAwakeMode::tasksOnly);
    EXPECT_EQ(f.find<QLabel>("qv-tools-awake-caption")->text(), "Keeps tasks running, even with the lid closed.");
    // Choosing a mode while Stay Awake is off must reach the preferences without a request to the
    // tools.
    EXPECT_TRUE(f.tools.calls.empty());

    QTest::mouseClick(f.find<QVSwitch>("qv-tools-awake"), Qt::LeftButton);
    // This switch too writes a setting and nothing else, so the list below has no entry for it.
    // One click takes it from on to off.
    QTest::mouseClick(f.find<QVSwitch>("qv-tools-release-fans"), Qt::LeftButton);
    EXPECT_FALSE(f.preferences.releaseFansWhenCool());
    // The selected modes too send their request again.
    QTest::mouseClick(f.find<DesktopModeButton>("qv-tools-fan-max"), Qt::LeftButton);
    QTest::mouseClick(f.find<DesktopModeButton>("qv-tools-battery-off"), Qt::LeftButton);
    QTest::mouseClick(f.find<DesktopModeButton>("qv-tools-battery-chargeToFull"), Qt::LeftButton);
    ASSERT_TRUE(f.click("qv-tools-refresh"));
    ASSERT_TRUE(f.click("qv-tools-turn-off"));
    ASSERT_TRUE(f.click("qv-tools-helper-remove"));
    // The 1 in awakeOn:1 is the number of the mode stored above, so the switch sends the picker's
    // choice and not the default. Max and Off were selected already and still appear.
    EXPECT_EQ(f.tools.calls,
        (std::vector<std::string> {
            "awakeOn:1", "fan:max", "battery:off", "battery:chargeToFull", "refresh", "turnOff", "requestRemoval"}));
    // The selection is the owner's: a click does not move it.
    EXPECT_TRUE(f.find<DesktopModeButton>("qv-tools-fan-max")->selected());
    EXPECT_FALSE(f.find<DesktopModeButton>("qv-tools-battery-chargeToFull")->selected());

    f.tools.calls.clear();
    // A default state has no helper installed, which brings Install back and needs no
    // capabilities.
    f.tools.show(DesktopToolsControllerState {});
    EXPECT_FALSE(f.shows("qv-tools-helper-cancel"));
    ASSERT_TRUE(f.click("qv-tools-helper-install"));
    EXPECT_EQ(f.tools.calls, std::vector<std::string> {"install"});
    // While the installation waits for its prompt, Cancel ends it.
    f.tools.installing = true;
    // Published as busy, which disables the install button. Cancel has to stay clickable all the
    // same, or a waiting installation could not be ended from the sheet.
    f.tools.show(DesktopToolsControllerState {}, true);
    ASSERT_TRUE(f.shows("qv-tools-helper-cancel"));
    ASSERT_TRUE(f.click("qv-tools-helper-cancel"));
    EXPECT_EQ(f.tools.calls, (std::vector<std::string> {"install", "cancelInstall"}));
    f.tools.installing = false;
    f.tools.show(DesktopToolsControllerState {});
    EXPECT_FALSE(f.shows("qv-tools-helper-cancel"));
    QTest::keyClick(f.view, Qt::Key_Escape);
    ASSERT_TRUE(f.click("qv-tools-close"));
    // Escape and the Close button go through the same callback, one call each.
    EXPECT_EQ(f.closes, 2);
}

TEST(DesktopToolsView, BatterySettingsOpenOrStayHiddenWithoutAProgram)
{
    DesktopToolsControllerState state;
    state.helperInstalled = true;
    state.capabilities = twoFansAndACharger();
    // With no control over charging the sheet shows its note instead, and the button to the
    // system's battery settings belongs to that note.
    state.capabilities->chargingControlAvailable = false;
    {
        // The inner block destroys this sheet before the second one is built.
        SheetFixture f;
        f.tools.show(state);
        ASSERT_TRUE(f.click("qv-tools-battery-settings"));
        EXPECT_EQ(f.batteryOpened, 1);
    }
    SheetFixture f(false);
    f.tools.show(state);
    // The note explains the missing control and stays; only the button, which would have nothing
    // to open, is hidden.
    EXPECT_TRUE(f.shows("qv-tools-charge-note"));
    EXPECT_FALSE(f.shows("qv-tools-battery-settings"));
}

TEST(DesktopToolsView, TheUninstallConfirmationMirrorsThePendingFlag)
{
    SheetFixture f;
    DesktopToolsControllerState state;
    state.helperInstalled = true;
    f.tools.show(state);
    EXPECT_FALSE(f.view->confirmation());

    // Opened and closed by the flag alone, without answering for the user.
    state.helperRemovalPending = true;
    f.tools.show(state);
    ASSERT_TRUE(f.view->confirmation());
    EXPECT_TRUE(f.view->confirmation()->isVisible());
    EXPECT_EQ(f.view->confirmation()->text(), "Uninstall fan and battery controls?");
    test::saveScreenshot(*f.view->confirmation(), "fan-battery-uninstall-confirmation");
    state.helperRemovalPending = false;
    f.tools.calls.clear();
    f.tools.show(state);
    EXPECT_FALSE(f.view->confirmation());
    // Closing the box because the flag went away must not look like an answer, so neither
    // cancelRemoval nor confirmRemoval may be logged.
    EXPECT_TRUE(f.tools.calls.empty());

    // Opens the box through the flag, clears the log, lets the caller answer and returns what was
    // logged. It sets the flag again each time, because a previous answer may have cleared the
    // fake's copy.
    const auto answer = [&](const std::function<void(QMessageBox &)> &how) {
        state.helperRemovalPending = true;
        f.tools.show(state);
        QMessageBox *box = f.view->confirmation();
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns one. The check below keeps a missing box from being dereferenced.
        EXPECT_TRUE(box);
        f.tools.calls.clear();
        if (box)
            how(*box);
        test::settleViews();
        return f.tools.calls;
    };
    EXPECT_EQ(answer([](QMessageBox &box) {
        ASSERT_TRUE(test::clickWhenEnabled(box.findChild<QPushButton *>("qv-tools-uninstall")));
    }),
        std::vector<std::string> {"confirmRemoval"});
    EXPECT_EQ(answer([](QMessageBox &box) { ASSERT_TRUE(test::clickWhenEnabled(box.button(QMessageBox::Cancel))); }),
        std::vector<std::string> {"cancelRemoval"});
    // Escape must count as Cancel, so leaving the box by the keyboard never uninstalls anything.
    EXPECT_EQ(answer([](QMessageBox &box) { QTest::keyClick(&box, Qt::Key_Escape); }),
        std::vector<std::string> {"cancelRemoval"});
    // The last answer was a cancel, for which the fake clears the flag and publishes; that closes
    // the box.
    EXPECT_FALSE(f.view->confirmation());
}

TEST(DesktopModeButton, SelectedIsBlackOnWhiteAndReadsAsChecked)
{
    QWidget window;
    // The window is filled with black so that a faint, partly transparent fill can be judged
    // against a known colour.
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, Qt::black);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto *selected = new DesktopModeButton("Cool", &window);
    auto *other = new DesktopModeButton("Max", &window);
    selected->setSelected(true);
    // Moved down, since both buttons start at the window's corner and would otherwise overlap.
    other->move(0, 40);
    window.resize(200, 80);
    window.show();
    test::settleViews();
    EXPECT_TRUE(selected->isChecked());
    EXPECT_FALSE(other->isChecked());
    EXPECT_TRUE(test::drawnAsCapsule(*selected));
    const QImage chosen = selected->grab().toImage();
    const QImage plain = other->grab().toImage();
    // Filled white beside the text; the other is a faint fill on black.
    EXPECT_EQ(chosen.pixelColor(selected->height() / 2 + 2, 3).lightness(), 255);
    // Taken from the window rather than from the button, so the faint fill is blended with the
    // black behind it.
    EXPECT_LT(window.grab(other->geometry()).toImage().pixelColor(other->height() / 2 + 2, 3).lightness(), 40);
    // A button placed without a layout takes its size hint. The image counts device pixels, so the
    // two agree at a pixel ratio of 1.
    EXPECT_EQ(plain.size(), other->sizeHint());
}

} // namespace
} // namespace quarnvel
