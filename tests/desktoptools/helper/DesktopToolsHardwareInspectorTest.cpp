/*
 * Checks what the hardware inspector reports, using a simulated SMC key table, a fake clock and
 * hand-written power-source dictionaries. The SMC tests start from twoFans(), change a key and
 * call inspect() on the inspector that inspectorOver() builds, then compare access, fans, detail
 * text and charging control. Battery parsing is tested mostly through the static power() function,
 * with one pass through inspect() for a machine without a battery. The last test uses forLayout()
 * instead, over a temporary sysfs tree, so it covers the Linux file readers and the production
 * wiring together.
 */
#include "desktoptools/helper/DesktopToolsHardwareInspector.h"

#include "desktoptools/helper/DesktopToolsLayout.h"

#include "SimulatedSmc.h"
#include "support/SysfsTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel {
namespace {

using test::FakeClock;
using test::SimulatedSmcState;
using HardwareAccess = DesktopToolsCapabilities::HardwareAccess;

// Every key here has a value the inspector accepts, so a test that damages one key can blame any
// change in the result on that key. CHTE stays in place even when the fan count is changed, which
// is how the tests tell charging control apart from fan control.
std::shared_ptr<SimulatedSmcState> twoFans()
{
    auto state = std::make_shared<SimulatedSmcState>();
    state->set("FNum", "ui8 ", {2});
    for (const std::string fan : {"F0", "F1"}) {
        state->setFloat(fan + "Mn", 1200);
        state->setFloat(fan + "Mx", 6000);
        state->set(fan + "Md", "ui8 ", {0});
        state->setFloat(fan + "Tg", 0);
        state->setFloat(fan + "Ac", 1800);
    }
    state->set("CHTE", "ui32", {0, 0, 0, 0});
    return state;
}

// The SMC hook captures the clock by reference, so the clock must outlive the inspector; the state
// pointer and the sources are copied. The client is opened only when the hook is called, so
// changes made to the state before inspect() are seen.
DesktopToolsHardwareInspector inspectorOver(
    const std::shared_ptr<SimulatedSmcState> &state, FakeClock &clock, std::vector<PlistValue::Dictionary> sources = {})
{
    return DesktopToolsHardwareInspector({[sources] { return sources; },
        [state, &clock] {
            return DesktopSMCClient::open(std::make_unique<test::SimulatedSmc>(state), clock.timing(), 0);
        },
        [] { return true; }});
}

TEST(DesktopToolsHardwareInspector, FanCountMustBeVerified)
{
    struct Case {
        const char *name;
        DesktopSMCValue count;
        HardwareAccess access;
        std::string detail;
    };
    // Zero is a valid answer: access is available and charging control still works. A count of
    // nine or a fractional one is no answer at all, and charging control is withheld too. The fpe2
    // type has two fraction bits, so bytes {0, 10} give 10 / 4 = 2.5.
    const Case cases[] = {
        {"no fans", {"FNum", "ui8 ", {0}}, HardwareAccess::available, "This computer has no fans Quarnvel can control."},
        {"nine", {"FNum", "ui8 ", {9}}, HardwareAccess::permissionRequired, "The fans of this computer could not be counted."},
        {"two and a half", {"FNum", "fpe2", {0, 10}}, HardwareAccess::permissionRequired,
            "The fans of this computer could not be counted."},
    };
    for (const Case &c : cases) {
        auto state = twoFans();
        // The whole entry is replaced, type included, because the third case needs another
        // encoding as well as another number.
        state->keys["FNum"] = c.count;
        FakeClock clock;
        const DesktopToolsCapabilities capabilities = inspectorOver(state, clock).inspect();
        EXPECT_EQ(capabilities.hardwareAccess, c.access) << c.name;
        EXPECT_EQ(capabilities.detail, c.detail) << c.name;
        EXPECT_TRUE(capabilities.fans.empty()) << c.name;
        EXPECT_EQ(capabilities.chargingControlAvailable, c.access == HardwareAccess::available) << c.name;
        EXPECT_TRUE(capabilities.awdlAvailable);
    }
}

// Each case damages a key of fan 0 only. The fan must be dropped without failing the inspection,
// and fan 1 must keep its own index 1 instead of being renumbered to 0.
TEST(DesktopToolsHardwareInspector, FansOutOfBoundsAreSkipped)
{
    struct Case {
        const char *name;
        DesktopSMCValue value;
    };
    // The maximum of 1000 is wrong only relative to the baseline minimum of 1200. The actual speed
    // is read high byte first: 0x61A9 is 25,001, above the 20,000 limit. replacingNumber() must
    // succeed, since its result is dereferenced.
    const Case cases[] = {
        {"maximum 0", *DesktopSMCValue {"F0Mx", "flt ", std::vector<std::uint8_t>(4)}.replacingNumber(0)},
        {"maximum below minimum", *DesktopSMCValue {"F0Mx", "flt ", std::vector<std::uint8_t>(4)}.replacingNumber(1000)},
        {"mode 2", {"F0Md", "ui8 ", {2}}},
        {"target ui16", {"F0Tg", "ui16", {0, 0}}},
        {"actual above 20,000", {"F0Ac", "ui32", {0, 0, 0x61, 0xA9}}},
        {"minimum undecodable", {"F0Mn", "ch8*", {1}}},
    };
    for (const Case &c : cases) {
        auto state = twoFans();
        // The value carries its own key name, so it overwrites exactly the entry it is meant to
        // damage.
        state->keys[c.value.key] = c.value;
        FakeClock clock;
        const DesktopToolsCapabilities capabilities = inspectorOver(state, clock).inspect();
        EXPECT_EQ(capabilities.hardwareAccess, HardwareAccess::available) << c.name;
        EXPECT_EQ(capabilities.fans, (std::vector<DesktopFanCapability> {{1, 1200, 6000, 1800}})) << c.name;
        EXPECT_EQ(capabilities.detail, "Fan and battery controls are ready.") << c.name;
    }

    // A key that does not exist fails the call and so the whole enumeration.
    auto state = twoFans();
    state->keys.erase("F1Ac");
    FakeClock clock;
    // Fan 0 is intact here, yet it is not reported either: a partial list is not returned once a
    // read has failed.
    const DesktopToolsCapabilities capabilities = inspectorOver(state, clock).inspect();
    EXPECT_EQ(capabilities.hardwareAccess, HardwareAccess::permissionRequired);
    EXPECT_EQ(capabilities.detail, "The fan or battery control refused the request (0x00000000, firmware 132).");
    EXPECT_TRUE(capabilities.fans.empty());
    EXPECT_FALSE(capabilities.chargingControlAvailable);
}

TEST(DesktopToolsHardwareInspector, PowerReadingFromTheInternalBattery)
{
    using Reading = DesktopToolsHardwareInspector::PowerReading;
    // Its 10 of 10 would read as 100 percent, so the empty reading expected below shows that the
    // type is checked before the capacities.
    const PlistValue::Dictionary ups {{"Type", "UPS"}, {"Current Capacity", 10}, {"Max Capacity", 10}};
    struct Case {
        const char *name;
        std::vector<PlistValue::Dictionary> sources;
        Reading reading;
    };
    // Percentages are rounded and capped: 4990 / 5000 is 99.8, giving 100; 42.4 of 100 gives 42;
    // 120 of 100 gives 100. A zero maximum or a capacity of the wrong type leaves the percentage
    // empty, and a missing or non-text state leaves the AC answer empty instead of false.
    const Case cases[] = {
        {"4,990 of 5,000", {{{"Type", "InternalBattery"}, {"Current Capacity", 4990}, {"Max Capacity", 5000},
                               {"Power Source State", "AC Power"}}},
            {true, 100, true}},
        {"maximum 0", {{{"Type", "InternalBattery"}, {"Current Capacity", 10}, {"Max Capacity", 0}}},
            {true, std::nullopt, std::nullopt}},
        {"on battery", {{{"Type", "InternalBattery"}, {"Current Capacity", 42.4}, {"Max Capacity", 100.0},
                           {"Power Source State", "Battery Power"}}},
            {true, 42, false}},
        {"state not text", {{{"Type", "InternalBattery"}, {"Power Source State", true}}},
            {true, std::nullopt, std::nullopt}},
        {"capacity as text", {{{"Type", "InternalBattery"}, {"Current Capacity", "50"}, {"Max Capacity", 100}}},
            {true, std::nullopt, std::nullopt}},
        {"current above maximum", {{{"Type", "InternalBattery"}, {"Current Capacity", 120}, {"Max Capacity", 100}}},
            {true, 100, std::nullopt}},
        {"UPS only", {ups}, {false, std::nullopt, std::nullopt}},
        {"no sources", {}, {false, std::nullopt, std::nullopt}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DesktopToolsHardwareInspector::power(c.sources), c.reading) << c.name;

    // With no sources at all, inspect() must pass the absence on as empty values, not as 0 percent
    // or as running on battery.
    auto state = twoFans();
    FakeClock clock;
    const DesktopToolsCapabilities noBattery = inspectorOver(state, clock).inspect();
    EXPECT_FALSE(noBattery.hasInternalBattery);
    EXPECT_EQ(noBattery.batteryPercent, std::nullopt);
    EXPECT_EQ(noBattery.onACPower, std::nullopt);
}

TEST(DesktopToolsHardwareInspector, ProductionWiringReadsTheMachine)
{
    test::TemporaryFolder folder;
    test::SysfsTree tree(folder);
    const std::string chip = tree.addChip("hwmon4", "platform/dell_smm_hwmon", "dell_smm");
    tree.set(chip, "fan1_input", "2400\n");
    tree.set(chip, "fan1_min", "0\n");
    tree.set(chip, "fan1_max", "4900\n");
    tree.set(chip, "pwm1", "128\n", 0644);
    tree.set(chip, "pwm1_enable", "2\n", 0644);
    const std::string battery = tree.addSupply("BAT0", "platform/PNP0C0A:00");
    tree.set(battery, "type", "Battery\n");
    tree.set(battery, "capacity", "73\n");
    tree.set(battery, "status", "Charging\n");
    tree.set(battery, "charge_control_end_threshold", "100\n", 0644);

    // Only the sysfs root is redirected; the rest of the layout stays as in production.
    DesktopToolsLayout layout = DesktopToolsLayout::production();
    layout.sysfsRoot = tree.root();
    const DesktopToolsCapabilities capabilities = DesktopToolsHardwareInspector::forLayout(layout).inspect();
    // The whole structure is compared, so a field not set here must keep its default. The file
    // number fan1 becomes index 0, a minimum of 0 is accepted, and the status "Charging" counts as
    // being on AC power.
    DesktopToolsCapabilities expected;
    expected.hardwareAccess = HardwareAccess::available;
    expected.fans = {{0, 0, 4900, 2400}};
    expected.hasInternalBattery = true;
    expected.batteryPercent = 73;
    expected.onACPower = true;
    expected.chargingControlAvailable = true;
    expected.awdlAvailable = false;
    expected.detail = "Fan and battery controls are ready.";
    EXPECT_EQ(capabilities, expected);
}

} // namespace
} // namespace quarnvel
