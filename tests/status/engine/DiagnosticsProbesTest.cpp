#include "status/engine/DiagnosticsProbes.h"

#include "desktoptools/helper/SimulatedSmc.h"
#include "status/engine/DiagnosticsProbeParsers.h"
#include "support/SysfsTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

// A machine laid out in a temporary folder: /proc, /sys, os-release and a mount table.
struct Machine {
    test::TemporaryFolder folder;
    test::SysfsTree sysfs {folder};
    std::shared_ptr<test::SimulatedSmcState> smc = std::make_shared<test::SimulatedSmcState>();
    test::FakeClock clock;

    Machine()
    {
        folder.makeFolder("proc/pressure");
        folder.makeFolder("sys/class/power_supply");
        folder.writeFile("proc/stat", "cpu  100 5 50 1000 10 1 2 0 0 0\ncpu0 100 5 50 1000 10 1 2 0 0 0\n");
        folder.writeFile("proc/loadavg", "1.52 1.40 1.33 2/345 6789\n");
        folder.writeFile("proc/meminfo",
            "MemTotal:       16384000 kB\nMemFree:          409600 kB\nActive:          5242880 kB\n"
            "Unevictable:      102400 kB\nZswap:              1024 kB\n");
        folder.writeFile("proc/cpuinfo", "processor\t: 0\nmodel name\t: Example CPU 9000 @ 3.00GHz\n");
        folder.writeFile("proc/pressure/memory",
            "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
        folder.writeFile("os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        folder.writeFile("sys/class/dmi/id/sys_vendor", "LENOVO\n");
        folder.writeFile("sys/class/dmi/id/product_name", "20XW\n");
        folder.writeFile("sys/firmware/acpi/platform_profile", "low-power\n");
        folder.makeFolder("stick");
        folder.writeFile("mountinfo",
            "20 1 0:5 / /proc rw - proc proc rw\n"
            "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "22 21 8:17 / "
                + folder.path()
                + "/stick rw - vfat /dev/sdb1 rw\n"
                  "23 21 8:1 /home/u "
                + folder.path() + "/stick rw - ext4 /dev/sda1 rw\n");
        folder.makeFolder("sys/dev/block");
        folder.makeFolder("sys/devices/pci0000:00/usb1/1-1/block/sdb/sdb1");
        folder.makeSymlink("../../devices/pci0000:00/usb1/1-1/block/sdb/sdb1", "sys/dev/block/8:17");
    }

    [[nodiscard]] DiagnosticsRoots roots() const
    {
        return {.procRoot = folder / "proc",
            .sysfsRoot = sysfs.root(),
            .osRelease = folder / "os-release",
            .mountTable = folder / "mountinfo",
            .flatpakInfo = folder / ".flatpak-info",
            .startupVolume = folder.path()};
    }
    [[nodiscard]] DiagnosticsNativeProbes probes()
    {
        return DiagnosticsNativeProbes(roots(), [this]() -> DesktopToolsResult<DesktopSMCClient> {
            return DesktopSMCClient::open(std::make_unique<test::SimulatedSmc>(smc), clock.timing(), 1000);
        });
    }
    [[nodiscard]] std::optional<std::string> fans()
    {
        auto readings = probes().read({});
        return readings ? readings->fans : std::optional<std::string>("(stopped)");
    }
};

TEST(DiagnosticsProbes, ReadsTheMachineFromItsRoots)
{
    Machine machine;
    const auto readings = machine.probes().read({});
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->macOS, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(readings->model, "LENOVO 20XW");
    EXPECT_EQ(readings->chip, "Example CPU 9000 @ 3.00GHz");
    EXPECT_EQ(readings->translated, false);
    EXPECT_EQ(readings->sandboxed, false);
    EXPECT_EQ(readings->load, (std::vector {1.52, 1.40, 1.33}));
    EXPECT_EQ(readings->memory,
        (DiagnosticsMemory {
            16384000ull * 1024, 5242880ull * 1024, 102400ull * 1024, 1024ull * 1024, 409600ull * 1024}));
    EXPECT_EQ(readings->memoryPressure, DiagnosticsMemoryPressure::normal);
    EXPECT_EQ(readings->lowPowerMode, true);
    EXPECT_TRUE(readings->batteryPresenceKnown);
    EXPECT_EQ(readings->battery, std::nullopt);
    EXPECT_EQ(readings->cpuPercent, std::nullopt); // the ticks did not move
    ASSERT_TRUE(readings->startupVolume);
    EXPECT_EQ(readings->startupVolume->isInternal, true);
    ASSERT_TRUE(readings->volumes);
    ASSERT_EQ(readings->volumes->size(), 2u); // "/" itself, then the stick; proc and the bind mount left out
    EXPECT_EQ(readings->volumes->at(1).name, "stick");
    EXPECT_EQ(readings->volumes->at(1).isInternal, false); // on USB

    machine.folder.writeFile(".flatpak-info", "[Application]\n");
    machine.folder.writeFile("sys/firmware/acpi/platform_profile", "balanced\n");
    ::unlink((machine.folder / "sys/class/dmi/id/product_name").c_str());
    machine.folder.writeFile("sys/firmware/devicetree/base/model", std::string("Raspberry Pi 4 Model B\0", 23));
    const auto second = machine.probes().read({});
    EXPECT_EQ(second->sandboxed, true);
    EXPECT_EQ(second->lowPowerMode, false);
    EXPECT_EQ(second->model, "Raspberry Pi 4 Model B");
}

TEST(DiagnosticsProbes, ShortKernelTextsAreBoundedAndClean)
{
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {"", std::nullopt},
        {std::string(4097, 'a'), std::nullopt},
        {std::string(4096, 'a'), std::string(4096, 'a')},
        {std::string("\0", 1), std::nullopt},
        {std::string("model\0junk", 10), "model"},
        {"ThinkPad \n", "ThinkPad"},
        {"\xff\xfe", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(diagnostics::kernelText(c.bytes), c.text) << c.bytes.size();
}

TEST(DiagnosticsProbes, SecureBootFromTheLastByteOfItsVariable)
{
    Machine machine;
    const std::string variable = "sys/firmware/efi/efivars/SecureBoot-8be4df61-93ca-11d2-aa0d-00e098032b8c";
    EXPECT_EQ(machine.probes().secureBoot(), std::nullopt); // absent
    struct Case {
        std::string bytes;
        std::optional<std::string> state;
    };
    const Case cases[] = {
        {std::string("\x06\0\0\0\x01", 5), "enabled"},
        {std::string("\x06\0\0\0\0", 5), "disabled"},
        {std::string("\x06\0\0\0\x02", 5), std::nullopt},
        {std::string("\x01", 1), std::nullopt},
    };
    for (const Case &c : cases) {
        machine.folder.writeFile(variable, c.bytes);
        EXPECT_EQ(machine.probes().secureBoot(), c.state) << c.bytes.size();
    }
}

TEST(DiagnosticsProbes, FanSummaryFromTheSmc)
{
    Machine machine;
    EXPECT_EQ(machine.fans(), std::nullopt); // no FNum
    machine.smc->setFloat("FNum", 2.5);
    EXPECT_EQ(machine.fans(), std::nullopt);
    machine.smc->set("FNum", "ui8 ", {9});
    EXPECT_EQ(machine.fans(), std::nullopt);
    machine.smc->set("FNum", "ui8 ", {0});
    EXPECT_EQ(machine.fans(), "No fans detected");
    machine.smc->set("FNum", "ui8 ", {3});
    machine.smc->setFloat("F0Ac", 1834.5);
    machine.smc->setFloat("F1Ac", -1);
    machine.smc->setFloat("F2Ac", 25'000);
    EXPECT_EQ(
        machine.fans(), "3 fans detected \u00b7 fan 1 1835 RPM \u00b7 fan 2 unavailable \u00b7 fan 3 unavailable");
}

TEST(DiagnosticsProbes, TunnelsOnceEachInNumericOrder)
{
    const std::vector<diagnostics::NetworkInterface> interfaces {{"utun10", true}, {"en0", true}, {"utun3", true},
        {"wg0", true}, {"utun3", true}, {"tun0", false}, {"lo", true}, {"ppp0", true}};
    EXPECT_EQ(diagnostics::tunnels(interfaces), (std::vector<std::string> {"ppp0", "utun3", "utun10", "wg0"}));
    EXPECT_TRUE(diagnostics::tunnels({}).empty());
}

TEST(DiagnosticsProbes, StoppingDuringTheProcessorWindowReturnsNothing)
{
    Machine machine;
    auto probes = machine.probes();
    std::stop_source stop;
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probes.read(stop.get_token()), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST(DiagnosticsPowerSourceParser, DecodesTheInternalBattery)
{
    using Dictionary = PlistValue::Dictionary;
    const auto battery = [](Dictionary fields) {
        fields.emplace("Type", PlistValue(std::string("InternalBattery")));
        return fields;
    };
    const auto number = [](std::int64_t value) { return PlistValue(value); };
    struct Case {
        const char *name;
        std::vector<Dictionary> descriptions;
        std::optional<DiagnosticsBattery> decoded;
    };
    const Case cases[] = {
        {"nothing", {}, std::nullopt},
        {"UPS only", {Dictionary {{"Type", PlistValue(std::string("UPS"))}}}, std::nullopt},
        {"full",
            {battery({{"Current Capacity", number(42)}, {"Max Capacity", number(50)}, {"Is Charging", PlistValue(true)},
                {"DesignCapacity", number(4000)}, {"Nominal Capacity", number(3680)}})},
            DiagnosticsBattery {84, "Charging", "92%"}},
        {"max 0", {battery({{"Current Capacity", number(0)}, {"Max Capacity", number(0)}})},
            DiagnosticsBattery {std::nullopt, std::nullopt, std::nullopt}},
        {"current over max", {battery({{"Current Capacity", number(60)}, {"Max Capacity", number(50)}})},
            DiagnosticsBattery {}},
        {"design 0",
            {battery({{"DesignCapacity", number(0)}, {"Nominal Capacity", number(10)},
                {"BatteryHealth", PlistValue(std::string("Good"))}})},
            DiagnosticsBattery {std::nullopt, std::nullopt, "Good"}},
        {"above design",
            {battery({{"DesignCapacity", number(100)}, {"Nominal Capacity", number(120)},
                {"Power Source State", PlistValue(std::string("Battery Power"))}})},
            DiagnosticsBattery {std::nullopt, "On battery", "100%"}},
        {"odd state",
            {battery({{"Power Source State", PlistValue(std::string("Off Line"))},
                {"Is Charged", PlistValue(std::int64_t(1))}})},
            DiagnosticsBattery {}},
    };
    for (const Case &c : cases) {
        const auto [known, decoded] = DiagnosticsPowerSourceParser::decode(c.descriptions);
        EXPECT_TRUE(known) << c.name;
        EXPECT_EQ(decoded, c.decoded) << c.name;
    }
}

// Linux has no folder privacy: what matters is whether the folders the scans read can be
// read, the home folder and its XDG folders. Another system's mail folder says nothing.
TEST(DiagnosticsFullDiskAccessProbe, TellsWhetherTheScannedFoldersCanBeRead)
{
    test::TemporaryFolder home;
    EXPECT_EQ(DiagnosticsFullDiskAccessProbe::read(home / "missing"), DiagnosticsPermissionState::unknown);
    EXPECT_EQ(DiagnosticsFullDiskAccessProbe::read(home.path()), DiagnosticsPermissionState::granted);
    home.makeFolder("Library/Mail", 0);
    home.makeFolder("Library/Safari", 0);
    home.makeFolder(".cache");
    home.makeFolder(".local/share");
    EXPECT_EQ(DiagnosticsFullDiskAccessProbe::read(home.path()), DiagnosticsPermissionState::granted);
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens a folder no one may read";
    for (const char *folder : {".cache", ".config", ".local/share", ".local/state"}) {
        test::TemporaryFolder other;
        other.makeFolder(folder, 0);
        EXPECT_EQ(DiagnosticsFullDiskAccessProbe::read(other.path()), DiagnosticsPermissionState::notGranted) << folder;
    }
}

} // namespace
} // namespace quarnvel
