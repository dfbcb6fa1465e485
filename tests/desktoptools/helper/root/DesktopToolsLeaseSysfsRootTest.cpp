/*
 * Starts and restores a planned lease over a temporary sysfs tree, with a crash at chosen points,
 * once for the fan action and once for the battery action. Computer builds the tree and the
 * journal folder and can put both back to their starting values. The planner reads that tree
 * through a backend, and its effects go into one lease. The crash run gets callbacks that make a
 * backend, reset the computer, and start and restore the lease. Afterwards the files must hold
 * their starting values again.
 */
#include "../LeaseCrash.h"
#include "desktoptools/helper/DesktopToolsLeasePlanner.h"
#include "desktoptools/helper/DesktopToolsSystemBackend.h"
#include "foundation/ChildProcessRunner.h"
#include "support/SysfsTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

// An empty list rather than an error, so planning does not depend on what logind reports on the
// machine that runs the test.
struct NoInhibitors final : LogindInhibitorListing {
    [[nodiscard]] std::expected<std::vector<LogindInhibitor>, int> listInhibitors() const override
    {
        return std::vector<LogindInhibitor> {};
    }
};

// Two pwm fans under automatic control and a battery with a charge threshold, charging
// at 90 % on mains power; the journal folder beside it.
struct Computer {
    // The order of these members matters: tree is built over folder, and chip, battery and layout
    // are initialised from tree.
    test::TemporaryFolder folder;
    test::SysfsTree tree {folder};
    std::string chip = tree.addChip("hwmon1", "platform/it87.2656", "it8728");
    std::string battery = tree.addSupply("BAT0", "platform/BAT0");
    DesktopToolsLayout layout {tree.root(), folder / "journal", ::getuid(), {}};
    ChildProcessRunner runner = ChildProcessRunner::production();
    NoInhibitors inhibitors;

    Computer()
    {
        for (const std::string fan : {"1", "2"}) {
            tree.set(chip, "fan" + fan + "_input", "1500\n");
            tree.set(chip, "fan" + fan + "_min", "600\n");
            tree.set(chip, "fan" + fan + "_max", "5000\n");
        }
        tree.set(battery, "type", "Battery\n");
        tree.set(battery, "capacity", "90\n");
        tree.set(battery, "status", "Charging\n");
        const std::string mains = tree.addSupply("AC", "platform/AC");
        tree.set(mains, "type", "Mains\n");
        tree.set(mains, "online", "1\n");
        reset();
    }
    void reset() const
    {
        // The journal goes first, so no lease record from an earlier run is found by the next one.
        // The chmod calls below set the exact modes whatever the umask took away.
        std::filesystem::remove_all(layout.stateFolder);
        folder.makeFolder("journal", 0700);
        ::chmod(layout.stateFolder.c_str(), 0700);
        folder.writeFile("journal/owner", "1000\n", 0600);
        ::chmod((layout.stateFolder + "/owner").c_str(), 0600);
        // The enable values differ, 2 and 5, so a restore that wrote one fixed value to both fans
        // would fail the checks at the end of the test.
        tree.set(chip, "pwm1", "77\n", 0644);
        tree.set(chip, "pwm1_enable", "2\n", 0644);
        tree.set(chip, "pwm2", "90\n", 0644);
        tree.set(chip, "pwm2_enable", "5\n", 0644);
        tree.set(battery, "charge_control_end_threshold", "100\n", 0644);
    }
    // Makes a new backend per call, so nothing one of them held in its own members reaches the
    // next.
    [[nodiscard]] std::unique_ptr<DesktopToolsStateAccessing> backend() const
    {
        return std::make_unique<DesktopToolsSystemBackend>(runner, inhibitors, layout, ::geteuid());
    }
};

TEST(DesktopToolsLeaseSysfsRoot, PlannedLeasesSurviveACrashAtEveryPointOverTheKernelFiles)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root";
    for (const DesktopToolsAction action : {DesktopToolsAction::fanMax, DesktopToolsAction::batteryLimit}) {
        Computer computer;
        const auto machine = computer.backend();
        const auto effects = DesktopToolsLeasePlanner::effects(
            action, *machine, DesktopToolsLeasePlanner::Hardware::forLayout(computer.layout));
        ASSERT_TRUE(effects) << effects.error().message();
        DesktopToolsLease lease {Uuid::random(), 1000, 4242, 1, 2e9, action, *effects, false, {}, false, {}};
        ASSERT_TRUE(lease.isValid());
        std::vector<DesktopToolsState> previous;
        // Kept from the plan, before anything is written, as the values the crash run has to find
        // again. Two fans with a pwm and an enable value give 4, the battery's single threshold
        // gives 1.
        for (const DesktopToolsEffect &effect : lease.effects)
            previous.push_back(effect.previous);
        EXPECT_EQ(previous.size(), action == DesktopToolsAction::fanMax ? 4u : 1u);

        const test::CrashRun run {computer.layout, [&] { return computer.backend(); }, [&] { computer.reset(); },
            [&](DesktopToolsLeaseManager &manager) {
                // Restore runs only after a successful start, and an error from it counts as
                // false.
                return manager.start(lease) && manager.restore(lease.id, lease.ownerUID).value_or(false);
            },
            previous,
            // Announced but not written (the case that used to wedge), written but not
            // confirmed, established, and in the middle of the stop.
            {4, 6, 8, action == DesktopToolsAction::fanMax ? 27 : 12, action == DesktopToolsAction::fanMax ? 33 : 17}};
        const auto outcome = test::crashAtEveryPoint(run);
        EXPECT_TRUE(outcome.failures.empty()) << ::testing::PrintToString(outcome.failures);
        EXPECT_EQ(outcome.crashPoints, 5);
        // Automatic control is back as the kernel had it.
        EXPECT_EQ(std::stoi(computer.tree.get(computer.chip, "pwm1_enable")), 2);
        EXPECT_EQ(std::stoi(computer.tree.get(computer.chip, "pwm2_enable")), 5);
        EXPECT_EQ(std::stoi(computer.tree.get(computer.battery, "charge_control_end_threshold")), 100);
    }
}

} // namespace
} // namespace quarnvel
