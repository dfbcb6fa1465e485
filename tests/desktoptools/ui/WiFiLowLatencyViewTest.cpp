/*
 * Feeds the Wi-Fi low latency sheet one controller state after another through a fake model and
 * reads back its labels, visibility and calls. The two table tests build a new fixture for each
 * row, push the row's state with show and find the widgets by object name. A click ends up either
 * in the fake's call list, when the sheet talks to the model, or in one of the fixture's counters,
 * when it calls back to its owner. The last test keeps one view through several states, so that
 * text left from an earlier state would be noticed.
 */
#include "desktoptools/ui/WiFiLowLatencyView.h"

#include "DesktopToolsFakeModel.h"
#include "support/qt/ViewQueries.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

struct WiFiFixture {
    WiFiFixture()
    {
        window.resize(800, 600);
        // Both callbacks capture this, so the fixture must stay where it was built; copying or
        // moving it would leave the view counting in the old object.
        view = new WiFiLowLatencyView(
            tools.model(), [this] { ++manages; }, [this] { ++closes; }, &window);
        window.show();
        view->show();
        test::settleViews();
    }
    [[nodiscard]] QPushButton *action() const { return view->findChild<QPushButton *>("qv-wifi-action"); }
    [[nodiscard]] QPushButton *left() const { return view->findChild<QPushButton *>("qv-wifi-close"); }
    [[nodiscard]] QLabel *status() const { return view->findChild<QLabel *>("qv-wifi-status"); }

    // Members are destroyed in reverse order, so the window goes before the fake model that the
    // view was given.
    test::FakeDesktopTools tools;
    QWidget window;
    WiFiLowLatencyView *view = nullptr;
    int manages = 0;
    int closes = 0;
};

// What a button shows: "&&" is one "&", a lone "&" marks a shortcut letter and is not shown.
QString shown(const QPushButton *button)
{
    QString text = button->text();
    // Taking out the pairs first leaves only lone ampersands to find. "Set up in Fan && Battery"
    // passes and is read as "Set up in Fan & Battery"; with a single "&" the check fails. The
    // search works on a copy because replace changes the string in place.
    EXPECT_FALSE(QString(text).replace("&&", "").contains('&')) << text.toStdString();
    return text.replace("&&", "&");
}

DesktopToolsControllerState installed(bool awdl)
{
    DesktopToolsControllerState state;
    state.helperInstalled = true;
    // The optional must hold a value before the next line writes through it.
    state.capabilities = DesktopToolsCapabilities {};
    state.capabilities->awdlAvailable = awdl;
    return state;
}

TEST(WiFiLowLatencyView, TheRightButtonFollowsTheHelper)
{
    const struct {
        const char *name;
        DesktopToolsControllerState state;
        bool busy;
        QString left, right;
        bool enabled;
        std::vector<std::string> calls; // what a click sends
        int manages;
    } cases[] = {
        {"not installed", {}, false, "Cancel", "Set up in Fan & Battery", true, {}, 1},
        {"outdated",
            [] {
                auto s = installed(true);
                // The wireless interface is available in this row, yet the outdated helper
                // decides: the click sends nothing to the model and asks the owner once to manage
                // the helper.
                s.helperOutdated = true;
                return s;
            }(),
            false, "Cancel", "Update in Fan & Battery", true, {}, 1},
        {"current, off", installed(true), false, "Cancel", "Turn on", true, {"clearNotice", "wifiOn"}, 0},
        {"no capabilities",
            [] {
                auto s = installed(true);
                // A helper that is installed but has reported no capabilities leaves the button
                // visible with its usual label, only disabled.
                s.capabilities.reset();
                return s;
            }(),
            false, "Cancel", "Turn on", false, {}, 0},
        {"no wireless interface", installed(false), false, "Cancel", "Turn on", false, {}, 0},
        {"on without the interface",
            [] {
                // Same missing interface as in the row above, where the button is disabled. Here
                // the mode is on, so turning it off must stay possible.
                auto s = installed(false);
                s.wifiLowLatency = true;
                return s;
            }(),
            false, "Done", "Turn off", true, {"clearNotice", "wifiOff"}, 0},
        {"busy",
            [] {
                auto s = installed(true);
                s.wifiLowLatency = true;
                return s;
            }(),
            true, "Done", "Turn off", false, {}, 0},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        WiFiFixture f;
        f.tools.show(row.state, row.busy);
        const QWidget *progress = f.view->findChild<QWidget *>("qv-wifi-progress");
        // The pointers are used right below, so a missing widget ends the whole test here instead
        // of crashing it.
        ASSERT_TRUE(f.left() && f.action() && progress);
        EXPECT_EQ(f.left()->text(), row.left);
        EXPECT_EQ(shown(f.action()), row.right);
        EXPECT_EQ(f.action()->isEnabled(), row.enabled);
        // isVisibleTo asks whether the widget would show if the view did, so the answer doesn't
        // depend on the window really being on screen.
        EXPECT_EQ(progress->isVisibleTo(f.view), row.busy);
        // A disabled button ignores the click, which is why the rows with enabled set to false
        // expect no calls and no request to manage.
        QTest::mouseClick(f.action(), Qt::LeftButton);
        // The whole list is compared, so the order counts too: the old notice is cleared before
        // the mode is switched.
        EXPECT_EQ(f.tools.calls, row.calls);
        EXPECT_EQ(f.manages, row.manages);
    }
}

// A computer without Wi-Fi, without iw, or without systemd for the helper is told so, and
// offered no button that leads nowhere; a mode that is on can still be turned off.
TEST(WiFiLowLatencyView, SaysWhyThisComputerHasNothingToSwitch)
{
    // Builds a state with or without the helper and lets the caller spoil one fact about the
    // system. With the helper, the interface is also reported as unavailable.
    const auto without = [](bool helper, auto change) {
        DesktopToolsControllerState state = helper ? installed(false) : DesktopToolsControllerState {};
        change(state.system);
        return state;
    };
    const struct {
        const char *name;
        DesktopToolsControllerState state;
        QString reason;
        bool action;
    } cases[] = {
        {"no Wi-Fi", without(false, [](auto &s) { s.wireless = false; }),
            "This computer has no Wi-Fi, so there is nothing to switch.", false},
        {"no iw", without(true, [](auto &s) { s.iw = false; }),
            "Wi-Fi Low Latency needs the iw tool. Install the iw package, then open this again.", false},
        {"no systemd", without(false, [](auto &s) { s.serviceManagerRuns = false; }),
            "Wi-Fi Low Latency needs systemd, which isn't running on this computer.", false},
        {"on, and the interface gone",
            [&] {
                // The only row with both a reason and a button: the mode is still on, so the
                // missing Wi-Fi is explained while the way to turn it off remains.
                auto s = without(true, [](auto &f) { f.wireless = false; });
                s.wifiLowLatency = true;
                return s;
            }(),
            "This computer has no Wi-Fi, so there is nothing to switch.", true},
        {"not installed, systemd runs", {}, "", true},
        {"outdated, systemd runs",
            [] {
                auto s = installed(true);
                s.helperOutdated = true;
                return s;
            }(),
            "", true},
        {"outdated, no systemd",
            [&] {
                // An outdated helper alone keeps its button, as the row before shows. Without
                // systemd the button goes and the reason takes its place.
                auto s = without(true, [](auto &f) { f.serviceManagerRuns = false; });
                s.helperOutdated = true;
                return s;
            }(),
            "Wi-Fi Low Latency needs systemd, which isn't running on this computer.", false},
        {"everything there", installed(true), "", true},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.name);
        WiFiFixture f;
        f.tools.show(row.state);
        QLabel *reason = f.view->findChild<QLabel *>("qv-wifi-unavailable");
        ASSERT_TRUE(reason);
        // The label exists in every state and is merely hidden when there is no reason, so an
        // empty expected text also means an invisible label.
        EXPECT_EQ(reason->isVisibleTo(f.view), !row.reason.isEmpty());
        EXPECT_EQ(reason->text(), row.reason);
        EXPECT_EQ(f.action()->isVisibleTo(f.view), row.action);
    }
    WiFiFixture f;
    // Relies on the row without Wi-Fi staying first in the table.
    f.tools.show(cases[0].state);
    test::saveScreenshot(*f.view, "wifi-sheet-no-wifi");
}

TEST(WiFiLowLatencyView, StatusLineErrorAndEscape)
{
    WiFiFixture f;
    DesktopToolsControllerState state = installed(true);
    EXPECT_FALSE(f.status()->isVisibleTo(f.view));
    // Notice and error are set together to show that they don't compete: the notice goes to the
    // status line, the error to a label of its own.
    state.wifiNotice = "Wi-Fi Low Latency turned off because the wireless interface changed.";
    state.errorMessage = "pkexec: user cancelled the request";
    f.tools.show(state);
    EXPECT_EQ(f.status()->text(), QString::fromStdString(*state.wifiNotice));
    EXPECT_TRUE(f.status()->isVisibleTo(f.view));
    QLabel *error = test::only<QLabel>(*f.view, "qv-wifi-error");
    ASSERT_TRUE(error);
    // The raw text is kept for the tooltip, while the label itself shows a sentence a user can
    // understand.
    EXPECT_EQ(error->toolTip(), "pkexec: user cancelled the request");
    EXPECT_EQ(error->text(), "Your password wasn't entered, so nothing was changed.");
    test::saveScreenshot(*f.view, "wifi-sheet-off-with-notice");

    // On: the status says so and a notice left from before is not shown.
    state.wifiLowLatency = true;
    // Only the error is cleared. The notice stays in the state, so the next check proves that
    // being on wins over it.
    state.errorMessage.reset();
    f.tools.show(state);
    EXPECT_EQ(f.status()->text(), "Wi-Fi Low Latency is on");
    EXPECT_FALSE(error->isVisibleTo(f.view));
    test::saveScreenshot(*f.view, "wifi-sheet-on");

    QTest::keyClick(f.view, Qt::Key_Escape);
    // Escape and the left button reach the same callback, so the counter goes to 1 here and to 2
    // after the click.
    EXPECT_EQ(f.closes, 1);
    f.left()->click();
    EXPECT_EQ(f.closes, 2);
    EXPECT_EQ(f.manages, 0);

    f.tools.show(DesktopToolsControllerState {});
    test::saveScreenshot(*f.view, "wifi-sheet-set-up");
}

} // namespace
} // namespace quarnvel
