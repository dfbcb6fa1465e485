/*
 * Checks that fans, temperatures and the battery charge limit found in a sysfs tree appear as
 * controller keys, and that writes to those keys reach the right attributes. Each test builds a
 * throwaway tree, opens a client over the transport as effective user 0 or with the defaults, and
 * compares key values with file contents. Fan boosts also leave a record in a private state
 * folder, which a later restore reads back. The tree's own values end in a newline while the
 * transport writes none, so a remaining newline shows that a file was not touched.
 */
#include "desktoptools/helper/DesktopToolsChargingPolicy.h"
#include "desktoptools/helper/DesktopToolsLayout.h"
#include "desktoptools/helper/SysfsSmcTransport.h"

#include "SimulatedSmc.h"
#include "support/SysfsTree.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace quarnvel {
namespace {

using test::FakeClock;
using test::SysfsTree;
using test::TemporaryFolder;
using test::floatValue;
using Bytes = std::vector<std::uint8_t>;

// A machine with two fan chips: a Super I/O chip with two fans, one without a maximum,
// and a laptop chip whose fan has no pwm control.
struct FanChipMachine {
    // Declared before tree, which is built on it and must be destroyed first.
    TemporaryFolder folder;
    SysfsTree tree {folder};
    std::string superIO;
    std::string laptop;
    FakeClock clock;

    FanChipMachine()
    {
        // Fan writes are refused unless this folder is private, hence 0700.
        folder.makeFolder("state", 0700);
        // The hwmon numbers run against the order of the device paths, so a transport that sorted
        // by number would give the fans other keys.
        superIO = tree.addChip("hwmon1", "platform/it87.2656", "it8728");
        tree.set(superIO, "fan1_input", "1500\n");
        tree.set(superIO, "fan1_min", "600\n");
        tree.set(superIO, "fan1_max", "5000\n");
        tree.set(superIO, "pwm1", "77\n", 0644);
        // Neither 1 (manual) nor 2 (the automatic fallback), so a restored 5 can only come from
        // the record.
        tree.set(superIO, "pwm1_enable", "5\n", 0644);
        tree.set(superIO, "fan2_input", "900\n");
        laptop = tree.addChip("hwmon0", "platform/thinkpad_hwmon", "thinkpad");
        tree.set(laptop, "fan1_input", "2100\n");
        tree.set(laptop, "fan1_max", "4500\n");
    }

    [[nodiscard]] DesktopToolsLayout layout() const { return {tree.root(), folder / "state", ::getuid(), {}}; }
    [[nodiscard]] DesktopSMCClient client()
    {
        auto opened = DesktopSMCClient::open(std::make_unique<SysfsSmcTransport>(layout()), clock.timing(), 0);
        EXPECT_TRUE(opened);
        return std::move(*opened);
    }
};

TEST(SysfsSmcTransport, FansAreKeyedByDevicePathThenChannel)
{
    FanChipMachine machine;
    auto client = machine.client();
    // Two fans on the first chip and one on the second make 3; a fan counts even without limits or
    // pwm control.
    EXPECT_EQ(client.read("FNum"), (DesktopSMCValue {"FNum", "ui8 ", {3}}));
    // "platform/it87.2656" sorts before "platform/thinkpad_hwmon".
    const std::pair<const char *, DesktopSMCValue> cases[] = {
        {"F0Ac", floatValue("F0Ac", 1500)},
        {"F0Mn", floatValue("F0Mn", 600)},
        {"F0Mx", floatValue("F0Mx", 5000)},
        {"F0Md", {"F0Md", "ui8 ", {0}}},
        {"F0Tg", floatValue("F0Tg", 0)},
        {"F1Ac", floatValue("F1Ac", 900)},
        {"F1Mx", floatValue("F1Mx", 0)},
        {"F1Md", {"F1Md", "ui8 ", {2}}},
        {"F2Ac", floatValue("F2Ac", 2100)},
        {"F2Mn", floatValue("F2Mn", 0)},
        {"F2Md", {"F2Md", "ui8 ", {2}}},
    };
    // Missing limits read as 0. Mode 0 is automatic, 1 is manual, and 2 marks a fan without pwm
    // control, as for F1 and F2. F0 has no target while automatic, so F0Tg is 0 although pwm1
    // holds 77.
    for (const auto &[key, value] : cases)
        EXPECT_EQ(client.read(key), value) << key;
    // Three fans use the numbers 0 to 2, so F3 does not exist.
    EXPECT_FALSE(client.read("F3Ac"));
    // Firmware code 1 means that the key does not exist here. A key that exists but whose
    // attribute cannot be read gives code 2, as the tests for bad attributes and charge limits
    // expect.
    for (const char *absent : {"Ftst", "CH0B", "CH0C", "CHTE"})
        EXPECT_EQ(client.read(absent).error(),
            DesktopToolsError::unavailable("The fan or battery control refused the request (0x00000000, firmware 1)."))
            << absent;
}

TEST(SysfsSmcTransport, RenumberedChipsKeepTheirKeys)
{
    FanChipMachine machine;
    auto first = machine.client();
    const auto before = first.read("F0Ac");
    // Leaves a record of the enable value 5 in the state folder, which outlasts the renumbering
    // below.
    ASSERT_TRUE(first.writeControl({"F0Md", "ui8 ", {1}}));
    // After a reboot the kernel may hand out the hwmon numbers the other way round.
    const std::string sys = machine.folder / "sys";
    // Both class links go first, because each name is needed again for the other chip.
    std::filesystem::remove(sys + "/class/hwmon/hwmon0");
    std::filesystem::remove(sys + "/class/hwmon/hwmon1");
    std::filesystem::rename(sys + "/devices/platform/it87.2656/hwmon/hwmon1", sys + "/devices/platform/it87.2656/hwmon/hwmon0");
    std::filesystem::rename(
        sys + "/devices/platform/thinkpad_hwmon/hwmon/hwmon0", sys + "/devices/platform/thinkpad_hwmon/hwmon/hwmon1");
    machine.folder.makeSymlink("../../devices/platform/it87.2656/hwmon/hwmon0", "sys/class/hwmon/hwmon0");
    machine.folder.makeSymlink("../../devices/platform/thinkpad_hwmon/hwmon/hwmon1", "sys/class/hwmon/hwmon1");
    // A fresh transport scans the renumbered tree, as a helper started after the reboot would.
    auto client = machine.client();
    EXPECT_EQ(client.read("F0Ac"), before);
    EXPECT_EQ(client.read("F2Ac"), floatValue("F2Ac", 2100));
    // The record still names the same fan: restoring puts back what the boost found.
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {0}}));
    // The path is spelled out because superIO was obtained before the chip moved from hwmon1 to
    // hwmon0.
    EXPECT_EQ(machine.tree.get("sys/devices/platform/it87.2656/hwmon/hwmon0", "pwm1_enable"), "5");
}

TEST(SysfsSmcTransport, BoostRecordsAndRestoresTheEnableValue)
{
    FanChipMachine machine;
    auto client = machine.client();
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {1}}));
    EXPECT_EQ(machine.tree.get(machine.superIO, "pwm1_enable"), "1");
    EXPECT_EQ(client.read("F0Md"), (DesktopSMCValue {"F0Md", "ui8 ", {1}}));
    // The value found before the boost has to be on disk, since a later process may be the one
    // that restores it.
    EXPECT_NE(machine.folder.readFile("state/fan-control.json").find("\"enable\":5"), std::string::npos);

    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {0}}));
    EXPECT_EQ(machine.tree.get(machine.superIO, "pwm1_enable"), "5");

    // Without a record the kernel's automatic mode is put back.
    machine.tree.set(machine.superIO, "pwm1_enable", "1\n", 0644);
    // The first restore used up the record; had it remained, 5 would be written here instead of 2.
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {0}}));
    EXPECT_EQ(machine.tree.get(machine.superIO, "pwm1_enable"), "2");

    // A fan without pwm control is listed but never written.
    EXPECT_FALSE(client.writeControl({"F2Md", "ui8 ", {1}}));
    // A refused write must not create the attribute as an ordinary file either.
    EXPECT_FALSE(std::filesystem::exists(machine.folder / (machine.laptop + "/pwm1_enable")));
}

TEST(SysfsSmcTransport, TargetsStandWhileTheirDutyHolds)
{
    FanChipMachine machine;
    auto client = machine.client();
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {1}}));
    // The duty is 3,500 / 5,000 × 255 = 178.5, rounded up to 179 so that the fan does not fall
    // short of the target.
    ASSERT_TRUE(client.writeControl(floatValue("F0Tg", 3500)));
    // The smallest duty reaching 3,500 of 5,000 RPM.
    EXPECT_EQ(machine.tree.get(machine.superIO, "pwm1"), "179");
    // Duty 179 by itself stands for about 3,510 RPM. Reading exactly 3,500 shows that the
    // requested target is remembered for as long as pwm1 still holds its duty.
    EXPECT_EQ(client.read("F0Tg"), floatValue("F0Tg", 3500));

    // Another writer's duty shows as the speed it stands for.
    machine.tree.set(machine.superIO, "pwm1", "204\n", 0644);
    // 204 / 255 × 5,000 is 4,000, and the remembered 3,500 no longer applies.
    EXPECT_EQ(client.read("F0Tg"), floatValue("F0Tg", 4000));

    // Under automatic control only "no target" is accepted.
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {0}}));
    EXPECT_TRUE(client.writeControl(floatValue("F0Tg", 0)));
    EXPECT_FALSE(client.writeControl(floatValue("F0Tg", 3000)));
}

TEST(SysfsSmcTransport, FanTargetAttributeIsUsedWhereTheDriverHasOne)
{
    FanChipMachine machine;
    machine.tree.set(machine.superIO, "fan1_target", "1800\n", 0644);
    auto client = machine.client();
    // The attribute is read directly, so a target shows even while pwm1_enable is 5; without it
    // F0Tg would be 0 in this mode.
    EXPECT_EQ(client.read("F0Tg"), floatValue("F0Tg", 1800));
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {1}}));
    ASSERT_TRUE(client.writeControl(floatValue("F0Tg", 4200)));
    EXPECT_EQ(machine.tree.get(machine.superIO, "fan1_target"), "4200");
    // The newline is still there, so the target was set without also writing a duty.
    EXPECT_EQ(machine.tree.get(machine.superIO, "pwm1"), "77\n");
}

TEST(SysfsSmcTransport, WritesNeedAPrivateStateFolder)
{
    FanChipMachine machine;
    ::chmod((machine.folder / "state").c_str(), 0755);
    auto client = machine.client();
    // Mode 0755 lets other accounts into the folder, so the boost is refused before pwm1_enable
    // changes. Otherwise the fan would be in manual mode with no record to restore it from.
    EXPECT_FALSE(client.writeControl({"F0Md", "ui8 ", {1}}));
    EXPECT_EQ(machine.tree.get(machine.superIO, "pwm1_enable"), "5\n");

    // On first use the folder is made, private.
    std::filesystem::remove(machine.folder / "state");
    // The same client succeeds now, so the folder is checked for each write and not just once at
    // opening.
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {1}}));
    struct stat info {};
    ASSERT_EQ(::stat((machine.folder / "state").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_TRUE(client.writeControl({"F0Md", "ui8 ", {0}}));
    // Getting 5 back and not the fallback 2 proves that the record was saved in the newly made
    // folder.
    EXPECT_EQ(machine.tree.get(machine.superIO, "pwm1_enable"), "5");
}

TEST(SysfsSmcTransport, ChargeLimitFollowsTheBattery)
{
    struct Case {
        const char *name;
        const char *attribute;
        const char *value;
        // Without a value the key must still exist but be unreadable, which is firmware code 2.
        std::optional<Bytes> bytes;
    };
    const Case cases[] = {
        {"limit 80", "charge_control_end_threshold", "80\n", Bytes {1, 0, 0, 0}},
        {"limit 100", "charge_control_end_threshold", "100\n", Bytes {0, 0, 0, 0}},
        {"another program's 90", "charge_control_end_threshold", "90\n", Bytes {1, 0, 0, 0}},
        {"out of range", "charge_control_end_threshold", "180\n", std::nullopt},
        {"not a number", "charge_control_end_threshold", "eighty\n", std::nullopt},
        {"behaviour auto", "charge_behaviour", "[auto] inhibit-charge force-discharge\n", Bytes {0, 0, 0, 0}},
        {"behaviour inhibited", "charge_behaviour", "auto [inhibit-charge] force-discharge\n", Bytes {1, 0, 0, 0}},
        {"behaviour discharging", "charge_behaviour", "auto inhibit-charge [force-discharge]\n", Bytes {1, 0, 0, 0}},
        {"behaviour unmarked", "charge_behaviour", "auto inhibit-charge\n", std::nullopt},
    };
    // The first byte is 1 when charging is held back in some way: a threshold of 80 or 90, or a
    // behaviour other than auto. The kernel marks the active behaviour with brackets, so a list
    // without them tells nothing and the key is unreadable.
    for (const Case &c : cases) {
        FanChipMachine machine;
        const std::string battery = machine.tree.addSupply("BAT0", "platform/PNP0C0A:00");
        machine.tree.set(battery, "type", "Battery\n");
        machine.tree.set(battery, c.attribute, c.value, 0644);
        auto client = machine.client();
        const auto value = client.read("CHTE");
        if (c.bytes)
            EXPECT_EQ(value, (DesktopSMCValue {"CHTE", "ui32", *c.bytes})) << c.name;
        else
            EXPECT_EQ(value.error(), DesktopToolsError::unavailable("The fan or battery control refused the request (0x00000000, firmware 2)."))
                << c.name;
    }

    FanChipMachine machine;
    const std::string battery = machine.tree.addSupply("BAT0", "platform/PNP0C0A:00");
    machine.tree.set(battery, "type", "Battery\n");
    machine.tree.set(battery, "charge_control_end_threshold", "100\n", 0644);
    auto client = machine.client();
    const auto read = [&](std::string_view key) { return client.read(key); };
    // The charging policy must accept the key as the transport presents it, not just find it
    // readable.
    ASSERT_TRUE(DesktopToolsChargingPolicy::snapshot(read));
    ASSERT_TRUE(client.writeControl({"CHTE", "ui32", {1, 0, 0, 0}}));
    // The key carries only on or off, so 1 becomes the fixed threshold 80 and 0 becomes 100.
    EXPECT_EQ(machine.tree.get(battery, "charge_control_end_threshold"), "80");
    ASSERT_TRUE(client.writeControl({"CHTE", "ui32", {0, 0, 0, 0}}));
    EXPECT_EQ(machine.tree.get(battery, "charge_control_end_threshold"), "100");
}

TEST(SysfsSmcTransport, NoChargingRouteWithoutAnInternalBattery)
{
    const std::vector<std::pair<std::string, std::string>> setups[] = {
        {},
        {{"ups0", "UPS"}},
        {{"hid-00:1f:20:aa:bb:cc-battery", "Battery"}},
    };
    // The cases are no supply at all, a UPS, and the battery of a wireless device.
    for (const auto &supplies : setups) {
        FanChipMachine machine;
        for (const auto &[name, type] : supplies) {
            const std::string supply = machine.tree.addSupply(name, "virtual/" + name);
            machine.tree.set(supply, "type", type + "\n");
            // Scope "Device" is the kernel's mark for a supply that powers a peripheral and not
            // the computer itself.
            machine.tree.set(supply, "scope", "Device\n");
            // Every supply offers a threshold, so the refusal must come from what the supply is
            // and not from a missing attribute.
            machine.tree.set(supply, "charge_control_end_threshold", "100\n", 0644);
        }
        auto client = machine.client();
        const auto snapshot = DesktopToolsChargingPolicy::snapshot([&](std::string_view key) { return client.read(key); });
        EXPECT_EQ(snapshot.error(),
            DesktopToolsError::unavailable("This battery has no charge limit to set."));
    }
}

TEST(SysfsSmcTransport, TemperaturesAndKeyEnumeration)
{
    FanChipMachine machine;
    const std::string cpu = machine.tree.addChip("hwmon2", "platform/coretemp.0", "coretemp");
    machine.tree.set(cpu, "temp1_input", "52000\n");
    machine.tree.set(cpu, "temp2_input", "48500\n");
    const std::string gpu = machine.tree.addChip("hwmon3", "pci0000:00/0000:00:02.0", "amdgpu");
    machine.tree.set(gpu, "temp1_input", "61000\n");
    const std::string disk = machine.tree.addChip("hwmon4", "pci0000:00/0000:00:1d.0/nvme", "nvme");
    // The disk's temperature gets no key, as the full list below confirms.
    machine.tree.set(disk, "temp1_input", "39000\n");
    auto client = machine.client();

    // The attributes hold thousandths of a degree, so 48500 reads as 48.5. Processor sensors
    // become Tp keys and graphics sensors Tg keys.
    EXPECT_EQ(client.read("Tp00"), floatValue("Tp00", 52));
    EXPECT_EQ(client.read("Tp01"), floatValue("Tp01", 48.5));
    EXPECT_EQ(client.read("Tg00"), floatValue("Tg00", 61));

    const auto count = client.read("#KEY");
    ASSERT_TRUE(count);
    std::vector<std::string> keys;
    // The count includes #KEY itself: two general keys, five for each of three fans and three
    // temperatures make 20, so valid indexes are 0 to 19.
    for (std::uint32_t i = 0; i < *count->number(); ++i) {
        const auto response = client.call(DesktopSMCWire::keyAtIndex(i));
        ASSERT_TRUE(response);
        keys.push_back(*DesktopSMCWire::key(*response));
    }
    EXPECT_EQ(keys, (std::vector<std::string> {"#KEY", "FNum", "F0Ac", "F0Md", "F0Mn", "F0Mx", "F0Tg", "F1Ac", "F1Md",
                        "F1Mn", "F1Mx", "F1Tg", "F2Ac", "F2Md", "F2Mn", "F2Mx", "F2Tg", "Tg00", "Tp00", "Tp01"}));
    // Index 20 is the first one past the end and must fail, not wrap round or repeat a key.
    EXPECT_FALSE(client.call(DesktopSMCWire::keyAtIndex(*count->number())));
}

TEST(SysfsSmcTransport, BadAttributesAreUnreadableKeys)
{
    struct Case {
        const char *name;
        // A std::string, so that one case can hold 5,000 digits, more than a 4,096-byte page.
        std::string value;
    };
    const Case cases[] = {
        {"text", "fast\n"},
        {"negative", "-300\n"},
        {"too large for the format", "25000\n"},
        {"empty", ""},
        {"larger than a page", std::string(5000, '1')},
        {"trailing garbage", "1500 rpm\n"},
    };
    for (const Case &c : cases) {
        FanChipMachine machine;
        machine.tree.set(machine.superIO, "fan1_input", c.value);
        auto client = machine.client();
        EXPECT_EQ(client.read("F0Ac").error(),
            DesktopToolsError::unavailable("The fan or battery control refused the request (0x00000000, firmware 2)."))
            << c.name;
        // One bad attribute costs only its own key; the fan's other keys stay readable.
        EXPECT_TRUE(client.read("F0Mx")) << c.name;
    }

    // An attribute that is a link is never followed.
    FanChipMachine machine;
    // The target holds a valid speed, so the read can fail only because the attribute is a link.
    machine.folder.writeFile("elsewhere", "1234\n");
    std::filesystem::remove(machine.folder / (machine.superIO + "/fan1_input"));
    machine.folder.makeSymlink(machine.folder / "elsewhere", machine.superIO + "/fan1_input");
    EXPECT_FALSE(machine.client().read("F0Ac"));
}

TEST(SysfsSmcTransport, NothingExposedMeansNoFans)
{
    TemporaryFolder folder;
    folder.makeFolder("sys");
    // Neither the class folders nor the state folder exist, yet opening succeeds and the fan count
    // reads 0.
    auto client = DesktopSMCClient::open(
        std::make_unique<SysfsSmcTransport>(DesktopToolsLayout {folder / "sys", folder / "state", ::getuid(), {}}));
    ASSERT_TRUE(client);
    EXPECT_EQ(client->read("FNum"), (DesktopSMCValue {"FNum", "ui8 ", {0}}));

    // A missing sysfs root is different from an empty one: here opening itself fails.
    auto missing = DesktopSMCClient::open(
        std::make_unique<SysfsSmcTransport>(DesktopToolsLayout {folder / "absent", folder / "state", ::getuid(), {}}));
    EXPECT_EQ(missing.error(), DesktopToolsError::unavailable("The fan and battery controls of this computer could not be opened."));
}

} // namespace
} // namespace quarnvel
