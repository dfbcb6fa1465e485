/*
 * Drives three sample leases through start, an optional adjust and restore, has the crash harness
 * interrupt that cycle, and expects the settings to end at their values from before the lease.
 * Each case gets its own Workplace, whose files hold both the journal and the machine, so state
 * outlives a manager. The callbacks share that folder: one opens the machine, one resets it and
 * one runs the cycle.
 */
#include "DesktopToolsLeaseFixture.h"
#include "LeaseCrash.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using Action = DesktopToolsAction;
using test::smcState;

// A journal folder as the installer leaves it and a machine in files, both reset per run.
struct Workplace {
    test::TemporaryFolder root;
    // Must stay declared after root: members are built in declaration order and this initializer
    // reads root.
    DesktopToolsLayout layout {"/nonexistent", root / "journal", ::getuid(), {}};

    Workplace() { root.makeFolder("machine", 0700); }
    void reset(const DesktopToolsLease &lease) const
    {
        std::filesystem::remove_all(layout.stateFolder);
        root.makeFolder("journal", 0700);
        ::chmod(layout.stateFolder.c_str(), 0700);
        root.writeFile("journal/owner", "1000\n", 0600);
        ::chmod((layout.stateFolder + "/owner").c_str(), 0600);
        const test::FileMachine machine(root / "machine");
        // Only the lease's own settings are put back, which is enough because a Workplace serves a
        // single case.
        for (const DesktopToolsEffect &effect : lease.effects)
            machine.set(effect.previous);
    }
};

std::vector<DesktopToolsState> previousValues(const DesktopToolsLease &lease)
{
    std::vector<DesktopToolsState> values;
    for (const DesktopToolsEffect &effect : lease.effects)
        values.push_back(effect.previous);
    return values;
}

TEST(DesktopToolsLeaseCrash, EveryCrashPointRecoversToTheValuesFromBeforeTheLease)
{
    const DesktopToolsLease charging = test::sampleLease(Action::batteryLimit,
        {test::effect(smcState("CH0B", {0}), smcState("CH0B", {2})),
            test::effect(smcState("CH0C", {0}), smcState("CH0C", {2}))});
    DesktopToolsLease fans = test::fanLease({"Ftst", "F0Tg", "F0Md", "F1Tg", "F1Md"});
    fans.action = Action::fanMax;
    // The chained assignment gives both targets the key F0Tg, so the second fan's key is corrected
    // next; otherwise its previous and applied would name different settings.
    fans.effects[1].previous = fans.effects[3].previous = smcState("F0Tg", {0, 0, 0, 0}, "flt ");
    fans.effects[3].previous.smc->key = "F1Tg";
    const std::vector<DesktopToolsState> released {smcState("CH0B", {0}), smcState("CH0C", {0})};
    const struct {
        const char *name;
        DesktopToolsLease lease;
        std::vector<DesktopToolsState> adjustment; // none: no adjust
    } cases[] = {
        {"keep awake", test::awakeLease(), {}},
        {"charging", charging, released},
        {"two-fan boost", fans, {}},
    };
    for (const auto &c : cases) {
        Workplace place;
        const test::CrashRun run {place.layout,
            [&] { return std::make_unique<test::FileMachine>(place.root / "machine"); }, [&] { place.reset(c.lease); },
            [&](DesktopToolsLeaseManager &manager) {
                if (!manager.start(c.lease))
                    return false;
                if (!c.adjustment.empty() && !manager.adjust(c.lease.id, c.lease.ownerUID, c.adjustment))
                    return false;
                // An error and a plain false both count as an unfinished cycle.
                return manager.restore(c.lease.id, c.lease.ownerUID).value_or(false);
            },
            previousValues(c.lease)};
        const auto outcome = test::crashAtEveryPoint(run);
        EXPECT_TRUE(outcome.failures.empty()) << c.name << ": " << ::testing::PrintToString(outcome.failures);
        // A floor on the crash points keeps the test from passing when hardly any were tried.
        EXPECT_GE(outcome.crashPoints, 8) << c.name;
        EXPECT_EQ(outcome.mostPasses, 1) << c.name;
    }
}

} // namespace
} // namespace quarnvel
