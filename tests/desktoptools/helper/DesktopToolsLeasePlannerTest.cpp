/*
 * Checks how a requested action becomes a list of effects, each pairing the value a setting has
 * now with the value the lease will apply. A simulated machine supplies the flags through its
 * backend and the fan and charging keys through a shared SMC state, so a test changes that state
 * and plans again to see the difference. Planning must only read: the tests count SMC connections
 * and writes to show that flags and refused battery actions open no connection and that fan plans
 * write nothing.
 */
#include "desktoptools/helper/DesktopToolsLeasePlanner.h"

#include "LeaseManagerHarness.h"
#include "SimulatedSmc.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using Kind = DesktopToolsState::Kind;
using Action = DesktopToolsAction;
using Planner = DesktopToolsLeasePlanner;

// Starts as a machine nobody controls: two fans in mode 0, charging keys at 0, sleep allowed and
// awdlUp at 1. A test changes just the values its case depends on.
struct SimulatedMachine {
    std::shared_ptr<test::SimulatedSmcState> smc = std::make_shared<test::SimulatedSmcState>();
    test::FakeClock clock;
    test::ManualTime time;
    test::ScriptedBackend backend {time};
    DesktopToolsHardwareInspector::PowerReading power {true, 64, true};
    int opened = 0;

    SimulatedMachine()
    {
        smc->set("FNum", "ui8 ", {2});
        smc->set("Ftst", "ui8 ", {0});
        for (const std::string fan : {"F0", "F1"}) {
            smc->setFloat(fan + "Mn", 1200);
            smc->setFloat(fan + "Mx", 6000);
            smc->set(fan + "Md", "ui8 ", {0});
            smc->setFloat(fan + "Tg", 0);
            // The two speeds lead to different fanCool targets. F0 at 1800 is below 0.7 × 6000 =
            // 4200 and gets 4200, while F1 at 5000 is above it and keeps 5000.
            smc->setFloat(fan + "Ac", fan == "F0" ? 1800 : 5000);
        }
        smc->set("CH0B", "ui8 ", {0});
        smc->set("CH0C", "ui8 ", {0});
        backend.set({Kind::sleepDisabled, 0, std::nullopt});
        backend.set({Kind::awdlUp, 1, std::nullopt});
    }
    [[nodiscard]] Planner::Hardware hardware()
    {
        // Both callbacks capture this, so the machine must outlive the hardware it hands out. Each
        // connection wraps the same shared smc state, which is why a key changed between two plans
        // is seen by the second.
        return {[this] {
                    ++opened;
                    return DesktopSMCClient::open(std::make_unique<test::SimulatedSmc>(smc), clock.timing(), 0);
                },
            [this] { return power; }};
    }
    [[nodiscard]] DesktopToolsResult<std::vector<DesktopToolsEffect>> plan(Action action)
    {
        return Planner::effects(action, backend, hardware());
    }
};

std::vector<std::string> keys(const std::vector<DesktopToolsEffect> &effects)
{
    std::vector<std::string> result;
    for (const DesktopToolsEffect &effect : effects)
        result.push_back(effect.previous.identity());
    return result;
}

// Needs a state that carries an SMC value, since the optional is dereferenced unchecked. Bytes
// that do not decode give -1, which no expectation here uses, so they show up as a mismatch.
double number(const DesktopToolsState &state)
{
    return state.smc->number().value_or(-1);
}

TEST(DesktopToolsLeasePlanner, FlagsArePlannedFromTheirCurrentValue)
{
    SimulatedMachine m;
    const DesktopToolsState awake {Kind::sleepDisabled, 1, std::nullopt};
    m.backend.set(awake);
    const auto held = m.plan(Action::awakeStart);
    ASSERT_TRUE(held);
    ASSERT_EQ(held->size(), 1u);
    EXPECT_EQ(held->at(0).previous, awake); // already held: 1 → 1, nothing to write
    EXPECT_EQ(held->at(0).applied, awake);

    const DesktopToolsState saving {Kind::awdlUp, 0, std::nullopt};
    m.backend.set(saving);
    const auto off = m.plan(Action::awdlStart);
    ASSERT_TRUE(off);
    EXPECT_EQ(off->at(0).previous, saving); // power saving already off: 0 → 0
    EXPECT_EQ(off->at(0).applied, saving);
    // Flags come from the backend, so neither plan needed an SMC connection.
    EXPECT_EQ(m.opened, 0);

    // These actions hold nothing that would later have to be put back, so the planner answers with
    // an error instead of an empty plan.
    for (const Action action : {Action::inspect, Action::restoreAll, Action::fanAuto}) {
        const auto refused = m.plan(action);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), DesktopToolsError::refused("This action cannot create a system-control lease."));
    }
}

TEST(DesktopToolsLeasePlanner, AFanBoostPlansTheSwitchThenEachFansTargetAndMode)
{
    SimulatedMachine m;
    const auto boost = m.plan(Action::fanMax);
    ASSERT_TRUE(boost) << boost.error().message();
    // The order is part of the contract: the switch comes first and each target precedes its mode.
    // Restoration walks a fan lease backwards, so this order returns the mode before the target
    // and the switch last.
    EXPECT_EQ(keys(*boost), (std::vector<std::string> {"smc:Ftst", "smc:F0Tg", "smc:F0Md", "smc:F1Tg", "smc:F1Md"}));
    EXPECT_EQ(number(boost->at(0).applied), 1);
    EXPECT_EQ(number(boost->at(1).applied), 6000);
    EXPECT_EQ(number(boost->at(2).previous), 0);
    EXPECT_EQ(number(boost->at(2).applied), 1);
    // Wraps the plan in a lease with otherwise acceptable fields, so the check fails if the
    // planner produces a set of effects that the lease rules reject.
    const DesktopToolsLease lease {Uuid::random(), 1000, 4242, 1, 2e9, Action::fanMax, *boost, false, {}, false, 1};
    EXPECT_TRUE(lease.isValid());

    const auto cool = m.plan(Action::fanCool);
    ASSERT_TRUE(cool);
    EXPECT_EQ(number(cool->at(1).applied), 4200); // 0.7 of the maximum
    EXPECT_EQ(number(cool->at(3).applied), 5000); // never slower than the fan runs now

    // A switch reading 1, or none at all, plans only the fans.
    m.smc->set("Ftst", "ui8 ", {1});
    EXPECT_EQ(keys(m.plan(Action::fanMax).value()).front(), "smc:F0Tg");
    m.smc->keys.erase("Ftst");
    EXPECT_EQ(m.plan(Action::fanCool).value().size(), 4u);

    // Another controller on one fan refuses the whole plan.
    m.smc->set("F1Md", "ui8 ", {1});
    const auto refused = m.plan(Action::fanMax);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
        DesktopToolsError::refused(
            "Another controller already manages a fan. Restore automatic control before starting a new boost."));

    // F1Md still reads 1 from the step before, yet the answer is now unavailable and not refused:
    // with a count of zero, no fan's mode matters.
    m.smc->set("FNum", "ui8 ", {0});
    EXPECT_EQ(
        m.plan(Action::fanMax).error(), DesktopToolsError::unavailable("This computer has no fans Quarnvel can control."));
    // Covers the successful and the refused plans above. Setting keys directly on the simulated
    // state does not count as a write.
    EXPECT_EQ(m.smc->writes, 0);
}

TEST(DesktopToolsLeasePlanner, ChargingNeedsAVerifiedBatteryBeforeAnySMCAccess)
{
    SimulatedMachine m;
    m.power = {true, 85, true};
    const auto limit = m.plan(Action::batteryLimit);
    ASSERT_TRUE(limit) << limit.error().message();
    EXPECT_EQ(keys(*limit), (std::vector<std::string> {"smc:CH0B", "smc:CH0C"}));
    EXPECT_EQ(limit->at(0).applied.smc->bytes, (std::vector<std::uint8_t> {2}));

    // One reading has its first field false although a level is given, the other lacks the level.
    // Each gets a fresh machine, so the connection count starts at zero for both.
    for (const auto power : {DesktopToolsHardwareInspector::PowerReading {false, 50, true},
             DesktopToolsHardwareInspector::PowerReading {true, std::nullopt, true}}) {
        SimulatedMachine without;
        without.power = power;
        const auto refused = without.plan(Action::batteryFull);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), DesktopToolsError::unavailable("The internal battery level could not be verified."));
        EXPECT_EQ(without.opened, 0);
    }
}

} // namespace
} // namespace quarnvel
