/*
 * Runs the periodic pass that ends, adjusts or re-aims a user's active leases as battery,
 * temperature, load and interface state change. Most tests fill a Pass with leases and machine
 * readings, call run, and check both the journal and the settings in the scripted backend, since
 * ending a lease must also restore what it changed. The pwm fan test replaces that backend with
 * FixtureFans, which sends reads and writes through the sysfs transport to files in a temporary
 * tree.
 */
#include "desktoptools/helper/DesktopToolsAdaptiveControls.h"

#include "DesktopToolsLeaseFixture.h"
#include "LeaseManagerHarness.h"
#include "SimulatedSmc.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/DesktopToolsLeasePlanner.h"
#include "desktoptools/helper/SysfsSmcTransport.h"
#include "platform/SysError.h"
#include "support/SysfsTree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace quarnvel {
namespace {

using Action = DesktopToolsAction;
using Kind = DesktopToolsState::Kind;
using test::effect;
using test::flagState;
using test::smcState;
using test::withId;

constexpr std::uint32_t owner = 1000;

// A limit moves CHTE from 0 to 1, while charging to full applies the same 0 that was there before.
// The fixed id makes separate calls name the same lease.
DesktopToolsLease chargingLease(Action action)
{
    const auto applied = action == Action::batteryLimit ? std::vector<std::uint8_t> {1, 0, 0, 0}
                                                        : std::vector<std::uint8_t> {0, 0, 0, 0};
    return withId(
        test::sampleLease(action, {effect(smcState("CHTE", {0, 0, 0, 0}, "ui32"), smcState("CHTE", applied, "ui32"))}),
        "00000000-0000-4000-8000-00000000000c");
}

// The interface was up before and the lease holds it down, so finding it up again counts as drift.
// Tests call this again just for its id.
DesktopToolsLease awdlLease()
{
    return withId(
        test::sampleLease(Action::awdlStart, {effect(flagState(Kind::awdlUp, 1), flagState(Kind::awdlUp, 0))}),
        "00000000-0000-4000-8000-00000000000a");
}

// A coolSince in the past places the lease partway through its cooling period without running
// earlier passes.
DesktopToolsLease boost(Action action, bool endAfterCooling, std::optional<double> coolSince = std::nullopt)
{
    DesktopToolsLease lease = test::fanLease({"Ftst", "F0Md", "F0Tg"});
    lease.action = action;
    lease.endAfterCooling = endAfterCooling;
    lease.coolSince = coolSince;
    return withId(lease, "00000000-0000-4000-8000-00000000000f");
}

// Settled leases in a journal, the settings they hold, and a machine of our choosing.
struct Pass {
    test::ManualTime time;
    test::ScriptedBackend backend {time};
    test::MemoryStore store;
    DesktopToolsHardwareInspector::PowerReading power {true, 50, true};
    double now = 1'800'000'000;
    std::optional<ThermalState> thermal = ThermalState::nominal;
    std::optional<double> load = 0.05;
    int smcOpenings = 0;

    // Brings backend and journal into agreement, as after a completed start. lastWrite is recorded
    // only for an effect that changed something, so a batteryFull lease from chargingLease gets
    // none.
    void established(DesktopToolsLease lease)
    {
        for (DesktopToolsEffect &e : lease.effects) {
            backend.set(e.applied);
            if (e.applied != e.previous)
                e.lastWrite = e.applied;
        }
        store.leases.push_back(std::move(lease));
    }
    // The functions read the members at call time, so a test can change power, thermal or load
    // between passes. They capture this, so the machine must not outlive the Pass. Opening the
    // hardware controls is counted and always fails.
    [[nodiscard]] DesktopToolsMachine machine()
    {
        return {[this] { return power; }, [this] { return now; }, [this] { return thermal; }, [this] { return load; },
            [this]() -> DesktopToolsResult<DesktopSMCClient> {
                ++smcOpenings;
                return std::unexpected(DesktopToolsError::unavailable("The fan and battery controls of this computer could not be opened."));
            }};
    }
    DesktopToolsResult<void> run()
    {
        // Each pass gets a new manager with a new deadline; what carries over from one pass to the
        // next is in the store and the backend.
        DesktopToolsLeaseManager manager(backend, store, time.now + 8, time.timing());
        return updateAdaptiveControls(owner, store, manager, backend, machine());
    }
    [[nodiscard]] bool holds(const Uuid &id) const
    {
        return std::ranges::any_of(store.leases, [&](const DesktopToolsLease &l) { return l.id == id; });
    }
};

TEST(DesktopToolsAdaptiveControls, KeepAwakeEndsOnlyOnANearlyEmptyBattery)
{
    using Power = DesktopToolsHardwareInspector::PowerReading;
    // The limit of 10 percent is inclusive: 11 keeps the lease and 10 ends it. It applies only
    // when the third member is known to be false, so 3 percent with true there, or 5 percent with
    // it unknown, changes nothing, and neither does a missing percentage.
    const struct {
        Power power;
        bool ends;
    } cases[] = {
        {{true, 11, false}, false},
        {{true, 10, false}, true},
        {{true, 3, true}, false},
        {{true, std::nullopt, false}, false},
        {{true, 5, std::nullopt}, false},
        {{false, std::nullopt, std::nullopt}, false},
    };
    for (const auto &c : cases) {
        Pass pass;
        pass.power = c.power;
        pass.established(test::awakeLease());
        ASSERT_TRUE(pass.run());
        EXPECT_EQ(pass.holds(test::awakeLease().id), !c.ends) << c.power.percent.value_or(-1);
        // An ended lease must put the setting back to 0, and a kept one must leave it at 1.
        EXPECT_EQ(pass.backend.at("sleepDisabled"), flagState(Kind::sleepDisabled, c.ends ? 0 : 1));
    }
}

TEST(DesktopToolsAdaptiveControls, WifiLowLatencyEndsWhenTheInterfaceDrifted)
{
    Pass pass;
    pass.established(awdlLease());
    // The first pass finds the interface still down and keeps the lease, so the ending below is
    // due to the drift alone.
    ASSERT_TRUE(pass.run());
    EXPECT_TRUE(pass.holds(awdlLease().id));

    pass.backend.set(flagState(Kind::awdlUp, 1)); // the system brought power saving back
    ASSERT_TRUE(pass.run());
    EXPECT_FALSE(pass.holds(awdlLease().id));

    Pass empty;
    empty.store.leases.push_back(awdlLease());
    empty.store.leases.back().action = Action::awdlStart;
    // Without effects there is nothing to compare with the interface. The state is also made
    // unreadable, and the pass must still succeed and leave the lease in place.
    empty.store.leases.back().effects.clear();
    empty.backend.unreadable.insert("awdlUp");
    EXPECT_TRUE(empty.run());
    EXPECT_EQ(empty.store.leases.size(), 1u);
}

TEST(DesktopToolsAdaptiveControls, ChargeToFullBecomesALimitAtFullCharge)
{
    const DesktopToolsState held = smcState("CHTE", {1, 0, 0, 0}, "ui32");
    {
        Pass pass;
        // At 100 percent the lease is rewritten as a limit, and CHTE goes from 0 to 1 without
        // waiting for the next pass.
        pass.power = {true, 100, true};
        pass.established(chargingLease(Action::batteryFull));
        ASSERT_TRUE(pass.run());
        ASSERT_EQ(pass.store.leases.size(), 1u);
        EXPECT_EQ(pass.store.leases[0].action, Action::batteryLimit);
        EXPECT_EQ(pass.backend.at("smc:CHTE"), held); // adjusted as a limit in the same pass
    }
    {
        // Gone from the journal between the pass's load and its rewrite: adjusted as it was.
        Pass pass;
        pass.power = {true, 100, true};
        pass.established(chargingLease(Action::batteryFull));
        int loads = 0;
        struct Vanishing final : DesktopToolsLeaseStoring {
            test::MemoryStore &inner;
            int &loads;
            Vanishing(test::MemoryStore &store, int &count)
                : inner(store)
                , loads(count)
            {
            }
            DesktopToolsResult<std::vector<DesktopToolsLease>> load() override
            {
                // The first load shows the lease to the pass, the second hides it from the
                // rewrite, and later ones show it again. The manager and the pass share this
                // store, so loads by either are counted.
                return ++loads == 2 ? std::vector<DesktopToolsLease> {} : inner.leases;
            }
            DesktopToolsResult<void> save(const std::vector<DesktopToolsLease> &leases) override
            {
                return inner.save(leases);
            }
        } vanishing(pass.store, loads);
        DesktopToolsLeaseManager manager(pass.backend, vanishing, pass.time.now + 8, pass.time.timing());
        ASSERT_TRUE(updateAdaptiveControls(owner, vanishing, manager, pass.backend, pass.machine()));
        // The rewrite found no lease to change, so the action stays batteryFull and CHTE stays at
        // 0 instead of taking the limit's 1.
        EXPECT_EQ(pass.store.leases.at(0).action, Action::batteryFull);
        EXPECT_EQ(pass.backend.at("smc:CHTE"), smcState("CHTE", {0, 0, 0, 0}, "ui32"));
    }
}

TEST(DesktopToolsAdaptiveControls, AFailedChargingAdjustmentEndsOnlyThatLease)
{
    Pass pass;
    pass.power = {true, 50, true}; // below the band: charging is let go
    const DesktopToolsLease limit = chargingLease(Action::batteryLimit);
    pass.established(limit);
    pass.established(awdlLease());
    // Makes the write that would let charging go fail. The pass still reports success: it ends
    // this lease, which restores CHTE to its previous 0, and goes on to leave the other lease
    // active.
    pass.backend.throwBefore.insert("smc:CHTE");
    ASSERT_TRUE(pass.run());
    EXPECT_FALSE(pass.holds(limit.id));
    EXPECT_TRUE(pass.holds(awdlLease().id));
    EXPECT_EQ(pass.backend.at("smc:CHTE"), smcState("CHTE", {0, 0, 0, 0}, "ui32"));
}

TEST(DesktopToolsAdaptiveControls, ABoostEndsAfterAMinuteOfContinuousCoolness)
{
    Pass pass;
    // The first cool pass stamps coolSince, and later cool passes must not move the stamp, or the
    // minute would never be over. After the warm pass clears it, a new stamp is set; at 59.5
    // seconds the boost still holds, and at exactly 60 it ends and the fan returns to mode 0.
    pass.established(boost(Action::fanMax, true));
    const Uuid id = pass.store.leases[0].id;
    ASSERT_TRUE(pass.run());
    EXPECT_EQ(pass.store.leases.at(0).coolSince, pass.now);

    pass.now += 59;
    ASSERT_TRUE(pass.run());
    EXPECT_EQ(pass.store.leases.at(0).coolSince, pass.now - 59);

    pass.thermal = ThermalState::fair; // one hot pass starts the count again
    ASSERT_TRUE(pass.run());
    EXPECT_FALSE(pass.store.leases.at(0).coolSince);
    pass.thermal = std::nullopt; // no thermal zone: nominal
    ASSERT_TRUE(pass.run());
    EXPECT_EQ(pass.store.leases.at(0).coolSince, pass.now);
    pass.now += 59.5;
    ASSERT_TRUE(pass.run());
    EXPECT_TRUE(pass.holds(id));
    pass.now += 0.5;
    ASSERT_TRUE(pass.run());
    EXPECT_FALSE(pass.holds(id));
    EXPECT_EQ(pass.backend.at("smc:F0Md"), smcState("F0Md", {0}));

    Pass busy;
    // A load of 0.2 is not cool, so a stamp already 600 seconds old is cleared and the boost goes
    // on. Current readings are judged before the elapsed time.
    busy.load = 0.2;
    busy.established(boost(Action::fanMax, true, busy.now - 600));
    ASSERT_TRUE(busy.run());
    EXPECT_FALSE(busy.store.leases.at(0).coolSince);

    Pass unasked;
    // The same 600 seconds of coolness do not end a boost that was not asked to end after cooling.
    unasked.established(boost(Action::fanMax, false, unasked.now - 600));
    ASSERT_TRUE(unasked.run());
    EXPECT_EQ(unasked.store.leases.size(), 1u);
}

TEST(DesktopToolsAdaptiveControls, ACoolBoostThatCannotBeReAimedEnds)
{
    Pass pass;
    // A cool boost needs the fan controls open to work out its new target. The Pass refuses to
    // open them, so the lease ends and its settings are restored instead of holding a target that
    // can no longer follow the temperature.
    pass.established(boost(Action::fanCool, true));
    ASSERT_TRUE(pass.run());
    EXPECT_EQ(pass.smcOpenings, 1);
    EXPECT_TRUE(pass.store.leases.empty());
    EXPECT_EQ(pass.backend.at("smc:Ftst"), smcState("Ftst", {0}));
}

// The kernel's fan files of a fixture tree, written as the root helper writes them.
class FixtureFans final : public DesktopToolsStateAccessing {
public:
    explicit FixtureFans(DesktopToolsLayout layout)
        : m_layout(std::move(layout))
    {
    }
    [[nodiscard]] DesktopToolsResult<DesktopSMCClient> open() const
    {
        // A new client is made for each access. The last argument is the user id the client checks
        // before writing: 0 passes as root although the test runs as an ordinary user. The fake
        // clock keeps readback waits from taking real time, and is mutable because open is const.
        return DesktopSMCClient::open(std::make_unique<SysfsSmcTransport>(m_layout), m_clock.timing(), 0);
    }
    // Handles hardware control states only: smc is dereferenced here and in write, so it must be
    // set.
    [[nodiscard]] DesktopToolsResult<DesktopToolsState> read(const DesktopToolsState &state) const override
    {
        auto client = QV_TRY(open());
        return DesktopToolsState::ofSMC(QV_TRY(client.read(state.smc->key)));
    }
    [[nodiscard]] DesktopToolsResult<void> write(const DesktopToolsState &state) const override
    {
        auto client = QV_TRY(open());
        return client.writeControl(*state.smc);
    }

private:
    DesktopToolsLayout m_layout;
    mutable test::FakeClock m_clock;
};

// A pwm fan driven by duty alone spins faster at partial duty than the duty's share of its
// top speed, and its reading wobbles: re-aiming a cool boost at what it measures would
// climb pass by pass to full speed.
TEST(DesktopToolsAdaptiveControls, ACoolBoostOverAPwmFanHoldsItsOwnTarget)
{
    test::TemporaryFolder folder;
    const test::SysfsTree tree {folder};
    const std::string chip = tree.addChip("hwmon1", "platform/it87.2656", "it8728");
    tree.set(chip, "fan1_input", "1500\n");
    tree.set(chip, "fan1_min", "600\n");
    tree.set(chip, "fan1_max", "5000\n");
    tree.set(chip, "pwm1", "77\n", 0644);
    tree.set(chip, "pwm1_enable", "2\n", 0644);
    folder.makeFolder("state", 0700);
    // The fixture files belong to the account running the test, so the layout names that account
    // as their owner.
    const DesktopToolsLayout layout {tree.root(), folder / "state", ::getuid(), {}};
    const FixtureFans backend(layout);
    const auto openFans = [&] { return backend.open(); };
    const auto effects = DesktopToolsLeasePlanner::effects(
        Action::fanCool, backend, {openFans, [] { return DesktopToolsHardwareInspector::PowerReading {}; }});
    ASSERT_TRUE(effects) << effects.error().sentence;
    test::ManualTime time;
    test::MemoryStore store;
    DesktopToolsLease lease = boost(Action::fanCool, false);
    lease.effects = *effects;
    // This manager is a temporary; the started lease lives on in the store, where the managers of
    // the later passes find it.
    const auto started = DesktopToolsLeaseManager(backend, store, time.now + 8, time.timing()).start(lease);
    ASSERT_TRUE(started) << started.error().sentence;
    const std::string boosted = tree.get(chip, "pwm1");
    // The target is 3,500 RPM, and 3,500 / 5,000 of 255 is 178.5, written as 179.
    EXPECT_EQ(boosted, "179") << "0.7 of 5,000 RPM";

    // Starts from the machine of the fixture layout and replaces just the fan access, temperature
    // and load, so that the cool boost is aimed at a constant 0.7.
    DesktopToolsMachine machine = DesktopToolsMachine::forLayout(layout);
    machine.openSMC = openFans;
    machine.thermalState = [] { return ThermalState::nominal; };
    machine.loadPerProcessor = [] { return 0.9; };
    for (int turn = 0; turn < 20; ++turn) {
        // The square root of the duty's share, as small fans roughly run, then 1 % above.
        const double duty = std::stod(tree.get(chip, "pwm1")) / 255;
        // At duty 179 the share is 0.702 and its root about 0.838, so the fan reports some 4,231
        // RPM for a target of 3,500. Taking that reading as the new target would raise the duty to
        // about 216 on the first turn, and higher on the next ones.
        tree.set(chip, "fan1_input", std::to_string(static_cast<int>(5000 * std::sqrt(duty) * 1.01)) + "\n");
        time.now += 5;
        DesktopToolsLeaseManager manager(backend, store, time.now + 8, time.timing());
        ASSERT_TRUE(updateAdaptiveControls(owner, store, manager, backend, machine)) << turn;
        // A failed re-aim would end the lease and restore the fan, so the lease must be checked on
        // every turn and not just the duty at the end.
        ASSERT_EQ(store.leases.size(), 1u) << "re-aimed, not ended, on turn " << turn;
    }
    EXPECT_EQ(tree.get(chip, "pwm1"), boosted);
    EXPECT_EQ(tree.get(chip, "pwm1_enable"), "1");

    // A hotter machine still raises the boost.
    machine.thermalState = [] { return ThermalState::serious; };
    time.now += 5;
    DesktopToolsLeaseManager manager(backend, store, time.now + 8, time.timing());
    ASSERT_TRUE(updateAdaptiveControls(owner, store, manager, backend, machine));
    // 0.9 of 255 is 229.5, written as 230. Ignoring the measured speed must not stop the target
    // from following the temperature.
    EXPECT_EQ(tree.get(chip, "pwm1"), "230") << "0.9 of 5,000 RPM";
}

TEST(DesktopToolsAdaptiveControls, LeavesOtherOwnersRestoringAndUnconfirmedLeasesAlone)
{
    Pass pass;
    // Each lease below would be acted on if it were settled and belonged to this owner: the
    // battery is nearly empty for the keep-awake lease, the interface has drifted for the second,
    // and a cool boost would try to open the fan controls. One different owner, one restoring flag
    // and one unconfirmed write are what hold the pass back.
    pass.power = {true, 2, false};
    DesktopToolsLease stranger = test::awakeLease();
    stranger.ownerUID = 2000;
    pass.established(stranger);
    DesktopToolsLease restoring = awdlLease();
    restoring.restoring = true;
    pass.established(restoring);
    // Has to follow established, which set the interface to the lease's applied 0.
    pass.backend.set(flagState(Kind::awdlUp, 1));
    DesktopToolsLease unconfirmed = boost(Action::fanCool, false);
    unconfirmed.effects[0].unconfirmedWrite = unconfirmed.effects[0].applied;
    pass.established(unconfirmed);
    const auto before = pass.store.leases;
    ASSERT_TRUE(pass.run());
    // Comparing whole leases also catches a changed time stamp or action, not just a removed
    // lease.
    EXPECT_EQ(pass.store.leases, before);
    EXPECT_EQ(pass.smcOpenings, 0);
    EXPECT_TRUE(pass.backend.writes.empty());
}

TEST(DesktopToolsAdaptiveControls, ThermalStateSetsTheCoolBoostAndTheCoolLine)
{
    // The load stays at the Pass default of 0.05, so the temperature alone decides here. A missing
    // reading counts as nominal, and a state above nominal is no longer cool.
    const struct {
        std::optional<ThermalState> state;
        double fraction;
        bool cool;
    } cases[] = {
        {ThermalState::nominal, 0.7, true},
        {std::nullopt, 0.7, true},
        {ThermalState::fair, 0.8, false},
        {ThermalState::serious, 0.9, false},
        {ThermalState::critical, 1.0, false},
    };
    for (const auto &c : cases) {
        Pass pass;
        pass.thermal = c.state;
        EXPECT_EQ(pass.machine().coolFraction(), c.fraction);
        EXPECT_EQ(pass.machine().isCool(), c.cool);
    }
    Pass pass;
    // The load must be below 0.2, so 0.19 is cool and 0.2 is not. A negative or missing load is
    // not taken as idle, unlike a missing temperature, so a boost is not ended on an unknown load.
    for (const auto &[load, cool] :
        {std::pair {std::optional(0.19), true}, {0.2, false}, {-0.1, false}, {std::nullopt, false}}) {
        pass.load = load;
        EXPECT_EQ(pass.machine().isCool(), cool) << load.value_or(-9);
    }
}

} // namespace
} // namespace quarnvel
