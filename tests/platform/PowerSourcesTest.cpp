/*
 * Checks how the power supply files of a sysfs tree become a list of battery descriptions with
 * macOS-style keys. Each test writes a small tree in a temporary folder, points PowerSources at
 * its root and compares the dictionaries that come back. Mains supplies get no entry of their own,
 * but their online value decides whether a battery is reported on battery or AC power. The
 * attribute values end in a newline, as the kernel writes them.
 */
#include "platform/PowerSources.h"

#include "support/SysfsTree.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::SysfsTree;
using test::TemporaryFolder;

TEST(PowerSources, InternalBatteryIsDescribedAsAPowerSourceListDoes)
{
    TemporaryFolder folder;
    SysfsTree tree(folder);
    const std::string battery = tree.addSupply("BAT0", "platform/PNP0C0A:00");
    tree.set(battery, "type", "Battery\n");
    tree.set(battery, "scope", "System\n");
    tree.set(battery, "status", "Discharging\n");
    tree.set(battery, "capacity", "57\n");
    tree.set(battery, "energy_now", "28500000\n");
    tree.set(battery, "energy_full", "50000000\n");
    tree.set(battery, "energy_full_design", "57000000\n");
    tree.set(battery, "power_now", "9500000\n");
    tree.set(battery, "cycle_count", "0\n");
    const std::string mains = tree.addSupply("AC", "platform/ACPI0003:00");
    tree.set(mains, "type", "Mains\n");
    tree.set(mains, "online", "0\n");

    const auto sources = PowerSources(tree.root()).descriptions();
    ASSERT_EQ(sources.size(), 1u);
    // sysfs counts energy in microwatt-hours and power in microwatts, so 57000000 becomes 57000
    // milliwatt-hours and 9500000 becomes 9.5 watts. Time to Empty is in minutes: 28500000 /
    // 9500000 is 3 hours, or 180. Comparing the whole dictionary also shows that a cycle count of
    // 0 leaves out the CycleCount key.
    const PlistValue::Dictionary expected {{"Type", "InternalBattery"}, {"Name", "BAT0"}, {"Current Capacity", 57},
        {"Max Capacity", 100}, {"Is Charging", false}, {"Is Charged", false}, {"Power Source State", "Battery Power"},
        {"DesignCapacity", 57000}, {"Nominal Capacity", 50000}, {"Power Now", 9.5}, {"Time to Empty", 180}};
    EXPECT_EQ(sources[0], expected);

    tree.set(mains, "online", "1\n");
    tree.set(battery, "status", "Charging\n");
    tree.set(battery, "cycle_count", "212\n");
    // A new PowerSources reads the changed files. The cycle count is above zero now, so its key
    // must appear; at() throws if it does not.
    const auto charging = PowerSources(tree.root()).descriptions();
    ASSERT_EQ(charging.size(), 1u);
    EXPECT_EQ(charging[0].at("Power Source State"), PlistValue("AC Power"));
    EXPECT_EQ(charging[0].at("Is Charging"), PlistValue(true));
    EXPECT_EQ(charging[0].at("CycleCount"), PlistValue(212));
}

TEST(PowerSources, CapacityComesFromChargeWhenNoPercentageIsGiven)
{
    TemporaryFolder folder;
    SysfsTree tree(folder);
    const std::string battery = tree.addSupply("BAT1", "platform/PNP0C0A:01");
    tree.set(battery, "type", "Battery\n");
    tree.set(battery, "status", "Full\n");
    tree.set(battery, "charge_now", "4990000\n");
    tree.set(battery, "charge_full", "5000000\n");

    const auto sources = PowerSources(tree.root()).descriptions();
    ASSERT_EQ(sources.size(), 1u);
    // Without a percentage the raw charge readings are passed on as they are, so Max Capacity is
    // no longer 100 and a reader has to divide the two. 4990000 of 5000000 is 99.8 percent, yet
    // the battery counts as charged because its status says Full.
    EXPECT_EQ(sources[0].at("Current Capacity"), PlistValue(4990000));
    EXPECT_EQ(sources[0].at("Max Capacity"), PlistValue(5000000));
    EXPECT_EQ(sources[0].at("Is Charged"), PlistValue(true));
    // No mains supply to ask: a full battery is on external power.
    EXPECT_EQ(sources[0].at("Power Source State"), PlistValue("AC Power"));
}

TEST(PowerSources, OnlyInternalBatteriesAreListed)
{
    struct Case {
        const char *name;
        std::vector<std::pair<std::string, std::string>> supplies; // name, type; a scope of Device for "hid-*"
    };
    // The mouse battery has the same type as an internal one, so its Device scope is what keeps it
    // out. The battery in the previous test has no scope file and is still listed.
    const Case cases[] = {
        {"no power supply", {}},
        {"a UPS only", {{"ups0", "UPS"}}},
        {"a mouse battery", {{"hid-00:1f:20:aa:bb:cc-battery", "Battery"}}},
        {"mains only", {{"AC", "Mains"}}},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        SysfsTree tree(folder);
        for (const auto &[name, type] : c.supplies) {
            const std::string supply = tree.addSupply(name, "virtual/" + name);
            tree.set(supply, "type", type + "\n");
            // Each supply gets a capacity, so none can be left out merely for lacking a reading.
            tree.set(supply, "capacity", "40\n");
            if (name.starts_with("hid-"))
                tree.set(supply, "scope", "Device\n");
        }
        EXPECT_TRUE(PowerSources(tree.root()).descriptions().empty()) << c.name;
    }
    // A root that does not exist gives an empty list, the same answer as a machine with no
    // battery.
    EXPECT_TRUE(PowerSources("/nonexistent-sysfs").descriptions().empty());
}

} // namespace
} // namespace quarnvel
