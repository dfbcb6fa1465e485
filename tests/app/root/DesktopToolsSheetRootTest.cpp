#include "../ProductionApp.h"
#include "desktoptools/controller/DesktopToolsController.h"
#include "desktoptools/ui/DesktopToolsView.h"
#include "support/SysfsTree.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace quarnvel {
namespace {

QAction *menuAction(QMenuBar &bar, const QString &menu, const QString &item)
{
    for (QAction *top : bar.actions()) {
        if (top->text() != menu || !top->menu())
            continue;
        for (QAction *action : top->menu()->actions()) {
            if (action->text() == item)
                return action;
        }
    }
    return nullptr;
}

// The facts as a failure message names them.
std::string describe(const DesktopToolsSystemFacts &facts)
{
    return std::string("systemd ") + (facts.serviceManagerRuns ? "runs" : "does not run") + ", Wi-Fi "
        + (facts.wireless ? "found" : "missing") + ", iw " + (facts.iw ? "found" : "missing");
}

// The window's Fan & Battery sheet over the production controller, on a machine root with a
// kernel tree of two fans software may drive, a battery with a charge threshold and Wi-Fi with
// iw, with and without systemd running there.
TEST(DesktopToolsSheetRoot, TheSheetShowsTheMachineAndTheInstallAnswer)
{
    // An ordinary account's Install would ask for its password.
    if (::getuid() != 0)
        GTEST_SKIP() << "runs only in the root suite, where Install is refused before any prompt";
    for (const bool systemdRuns : {true, false}) {
        SCOPED_TRACE(systemdRuns ? "systemd runs" : "systemd does not run");
        test::TemporaryFolder machine;
        test::SysfsTree tree(machine);
        const std::string chip = tree.addChip("hwmon3", "platform/it87.2592", "it8728");
        for (const std::string channel : {"1", "2"}) {
            tree.set(chip, "fan" + channel + "_input", channel == "1" ? "2400\n" : "1850\n");
            tree.set(chip, "fan" + channel + "_min", "600\n");
            tree.set(chip, "fan" + channel + "_max", "4900\n");
            tree.set(chip, "pwm" + channel, "128\n", 0644);
            tree.set(chip, "pwm" + channel + "_enable", "2\n", 0644);
        }
        const std::string battery = tree.addSupply("BAT0", "platform/PNP0C0A:00");
        tree.set(battery, "type", "Battery\n");
        tree.set(battery, "capacity", "73\n");
        tree.set(battery, "status", "Discharging\n");
        tree.set(battery, "charge_control_end_threshold", "100\n", 0644);
        const std::string wireless = tree.addNet("wlp2s0", "pci0000:00/0000:00:1c.0/0000:02:00.0");
        machine.makeFolder(wireless + "/wireless");
        tree.set(wireless, "uevent", "DEVTYPE=wlan\nINTERFACE=wlp2s0\nIFINDEX=3\n");
        machine.writeFile("usr/sbin/iw", "", 0755);
        if (systemdRuns)
            machine.makeFolder("run/systemd/system");

        test::ProductionApp app;
        AppEnvironment environment = app.environment();
        environment.desktopToolsRoot = machine.path();
        app.launch(std::move(environment));
        DesktopToolsController &tools = app.delegate->model().desktopTools();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tools.busy(); }, 20'000)) << "the launch refresh";

        QAction *open = menuAction(*app.window().menuBar(), "Tools", "Fan && Battery\u2026");
        ASSERT_TRUE(open);
        open->trigger();
        test::settleViews();
        auto *sheet = app.window().findChild<DesktopToolsView *>();
        ASSERT_TRUE(sheet);
        EXPECT_TRUE(sheet->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tools.busy(); }, 20'000)) << "the sheet's refresh";
        test::settleViews();
        ASSERT_TRUE(tools.state().capabilities);
        // The facts the machine root holds: given others, the sheet rightly shows other controls.
        const DesktopToolsSystemFacts facts {.serviceManagerRuns = systemdRuns, .wireless = true, .iw = true};
        ASSERT_TRUE(tools.state().system == facts) << "read: " << describe(tools.state().system);
        EXPECT_EQ(test::textOf(*sheet, "qv-tools-fan-line-0"), "Fan 1: 2400 RPM \u00b7 600\u20134900 RPM");
        EXPECT_EQ(test::textOf(*sheet, "qv-tools-fan-line-1"), "Fan 2: 1850 RPM \u00b7 600\u20134900 RPM");
        EXPECT_EQ(test::textOf(*sheet, "qv-tools-battery-percent"), "Battery 73%");
        // Without the helper the modes wait for the install.
        const QWidget *cool = sheet->findChild<QWidget *>("qv-tools-fan-cool");
        const QWidget *awake = sheet->findChild<QWidget *>("qv-tools-awake");
        ASSERT_TRUE(cool && awake);
        EXPECT_FALSE(cool->isEnabled());
        EXPECT_TRUE(awake->isEnabled());

        // Install is offered only where systemd runs the system; elsewhere the sheet says why.
        auto *install = sheet->findChild<QPushButton *>("qv-tools-helper-install");
        auto *unavailable = sheet->findChild<QLabel *>("qv-tools-helper-unavailable");
        ASSERT_TRUE(install && unavailable);
        EXPECT_EQ(install->isVisible(), systemdRuns);
        EXPECT_EQ(unavailable->isVisible(), !systemdRuns);
        if (!systemdRuns) {
            EXPECT_EQ(unavailable->text(),
                "Fan, battery and Wi-Fi controls need systemd, which isn't running on this "
                "computer. Keeping only the screen on works without it.");
            test::saveScreenshot(*sheet, "fan-battery-sheet-production-without-systemd");
            continue;
        }
        // Root cannot install the helper for itself: the production client refuses before any
        // prompt, and its sentence reaches the sheet.
        ASSERT_TRUE(test::clickWhenEnabled(install));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tools.busy() && tools.state().errorMessage; }, 30'000));
        test::settleViews();
        const std::string refusal = *tools.state().errorMessage;
        EXPECT_EQ(refusal, "Install the helper from Quarnvel in the current ordinary account.");
        QLabel *error = test::only<QLabel>(*sheet, "qv-tools-error");
        ASSERT_TRUE(error);
        EXPECT_EQ(error->toolTip(), QString::fromStdString(refusal));
        EXPECT_FALSE(tools.state().helperInstalled);
        test::saveScreenshot(*sheet, "fan-battery-sheet-production");

        // Done closes the sheet and takes the error with it: no alert repeats it.
        QPushButton *done = test::only<QPushButton>(*sheet, "qv-tools-close");
        ASSERT_TRUE(test::clickWhenEnabled(done));
        EXPECT_FALSE(app.delegate->model().navigation().scope());
        EXPECT_FALSE(tools.state().errorMessage);
        EXPECT_FALSE(app.window().findChild<QMessageBox *>("qv-desktop-tools-alert"));

        // Tools → Wi-Fi sends its way to the Fan & Battery sheet while no helper is there.
        ASSERT_TRUE(tools.state().system == facts) << "read: " << describe(tools.state().system);
        app.delegate->model().navigation().setScope(ScopeTopic::wifi);
        test::settleViews();
        auto *wifi = app.window().findChild<QDialog *>("qv-overlay-wifi");
        ASSERT_TRUE(wifi);
        const QList<QPushButton *> actions = test::shown<QPushButton>(*wifi, "qv-wifi-action");
        const QList<QLabel *> reasons = test::shown<QLabel>(*wifi, "qv-wifi-unavailable");
        ASSERT_EQ(actions.size(), 1) << "the sheet says: "
                                     << (reasons.isEmpty() ? std::string("nothing")
                                                           : reasons.front()->text().toStdString());
        ASSERT_TRUE(test::clickWhenEnabled(actions.front()));
        EXPECT_EQ(app.delegate->model().navigation().scope(), ScopeTopic::hardware);
    }
}

} // namespace
} // namespace quarnvel
