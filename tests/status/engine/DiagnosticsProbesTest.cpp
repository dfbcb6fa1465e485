/*
 * Runs the diagnostics probes against a made-up machine and feeds their parsers directly. The
 * Machine fixture writes kernel files into a temporary folder and hands their paths to the probes
 * as roots, beside a simulated SMC for the fans. Tests change a file or an SMC key and then build
 * new probes to read again. The power profile can also come from a fake daemon, which answers from
 * its own thread on a private bus.
 */
#include "status/engine/DiagnosticsProbes.h"

#include "desktoptools/helper/DesktopSensorKeys.h"
#include "desktoptools/helper/SimulatedSmc.h"
#include "status/engine/DiagnosticsProbeParsers.h"
#include "support/PrivateBus.h"
#include "support/SysfsTree.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <systemd/sd-bus.h>

#include <atomic>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

// A machine laid out in a temporary folder: /proc, /sys, os-release and a mount table.
struct Machine {
    // Must stay ahead of sysfs, which is built on this folder and so needs it to exist first.
    test::TemporaryFolder folder;
    test::SysfsTree sysfs {folder};
    // Shared with each SimulatedSmc that the probes open, so a key set here between two reads is
    // seen by the next one.
    std::shared_ptr<test::SimulatedSmcState> smc = std::make_shared<test::SimulatedSmcState>();
    test::FakeClock clock;

    Machine()
    {
        folder.makeFolder("proc/pressure");
        // Left empty: with no supply listed, the battery is known to be absent rather than
        // unknown.
        folder.makeFolder("sys/class/power_supply");
        // The ticks stay the same through a read, so two samples have no difference to divide by
        // and no processor percentage comes out.
        folder.writeFile("proc/stat", "cpu  100 5 50 1000 10 1 2 0 0 0\ncpu0 100 5 50 1000 10 1 2 0 0 0\n");
        folder.writeFile("proc/loadavg", "1.52 1.40 1.33 2/345 6789\n");
        // MemFree and MemAvailable differ on purpose: the readings must carry MemAvailable.
        folder.writeFile("proc/meminfo",
            "MemTotal:       16384000 kB\nMemFree:          409600 kB\nMemAvailable:    8192000 kB\n"
            "Active:          5242880 kB\n"
            "Unevictable:      102400 kB\nZswap:              1024 kB\n");
        folder.writeFile("proc/cpuinfo", "processor\t: 0\nmodel name\t: Example CPU 9000 @ 3.00GHz\n");
        folder.writeFile("proc/pressure/memory",
            "some avg10=0.00 avg60=0.00 avg300=0.00 total=0\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n");
        // As on Debian: a relative link to the vendor's file.
        folder.writeFile("usr/lib/os-release", "NAME=Debian\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        folder.makeSymlink("usr/lib/os-release", "os-release");
        folder.writeFile("proc/sys/kernel/osrelease", "6.1.0-28-amd64\n");
        folder.writeFile("sys/class/dmi/id/sys_vendor", "LENOVO\n");
        folder.writeFile("sys/class/dmi/id/product_name", "20XW\n");
        folder.writeFile("sys/firmware/acpi/platform_profile", "low-power\n");
        folder.makeFolder("stick");
        folder.makeFolder("share");
        folder.makeFolder("remote");
        // The fourth field is the part of the file system that is mounted: / for the stick,
        // /home/u for the bind mount, which is how the two can be told apart at the same mount
        // point. The last two entries are network mounts.
        folder.writeFile("mountinfo",
            "20 1 0:5 / /proc rw - proc proc rw\n"
            "21 1 8:1 / / rw,relatime - ext4 /dev/sda1 rw\n"
            "22 21 8:17 / "
                + folder.path()
                + "/stick rw - vfat /dev/sdb1 rw\n"
                  "23 21 8:1 /home/u "
                + folder.path() + "/stick rw - ext4 /dev/sda1 rw\n"
                + "24 21 0:50 / " + folder.path() + "/share rw - nfs4 server:/export rw\n"
                + "25 21 0:51 / " + folder.path() + "/remote rw - fuse.sshfs me@host: rw\n");
        folder.makeFolder("sys/dev/block");
        folder.makeFolder("sys/devices/pci0000:00/usb1/1-1/block/sdb/sdb1");
        // 8:17 is the stick's device number in the mount table. The link leads to a device folder
        // below usb1, which is what makes the volume external.
        folder.makeSymlink("../../devices/pci0000:00/usb1/1-1/block/sdb/sdb1", "sys/dev/block/8:17");
    }

    [[nodiscard]] DiagnosticsRoots roots() const
    {
        return {.procRoot = folder / "proc",
            .sysfsRoot = sysfs.root(),
            .osRelease = {.primary = folder / "os-release", .fallback = folder / "usr/lib/os-release"},
            .mountTable = folder / "mountinfo",
            .flatpakInfo = folder / ".flatpak-info",
            .startupVolume = folder.path(),
            .systemBus = {}};
    }
    [[nodiscard]] DiagnosticsNativeProbes probes() { return probes(roots()); }
    [[nodiscard]] DiagnosticsNativeProbes probes(DiagnosticsRoots roots)
    {
        // The lambda keeps this, so the Machine must outlive the probes made here. Each opening
        // gets a new SimulatedSmc over the same shared state.
        return DiagnosticsNativeProbes(std::move(roots), sensorKeysOf([this]() -> DesktopToolsResult<DesktopSMCClient> {
            return DesktopSMCClient::open(std::make_unique<test::SimulatedSmc>(smc), clock.timing(), 1000);
        }));
    }
    [[nodiscard]] std::optional<std::string> fans()
    {
        auto readings = probes().read({});
        // Tells a read that returned nothing, (stopped), from one that finished without a fan
        // summary, which is nullopt.
        return readings ? readings->fans : std::optional<std::string>("(stopped)");
    }
};

TEST(DiagnosticsProbes, ReadsTheMachineFromItsRoots)
{
    Machine machine;
    const auto readings = machine.probes().read({});
    ASSERT_TRUE(readings);
    EXPECT_EQ(readings->macOS, "Debian GNU/Linux 12 (bookworm) \u00b7 kernel 6.1.0-28-amd64");
    EXPECT_EQ(readings->model, "LENOVO 20XW");
    EXPECT_EQ(readings->chip, "Example CPU 9000 @ 3.00GHz");
    EXPECT_FALSE(readings->architecture.value_or("").empty()); // what the process runs as
    EXPECT_EQ(readings->sandboxed, false);
    EXPECT_EQ(readings->load, (std::vector {1.52, 1.40, 1.33}));
    // The file counts in kB, the readings in bytes, hence the factor of 1024. The last figure is
    // MemAvailable.
    EXPECT_EQ(readings->memory,
        (DiagnosticsMemory {
            16384000ull * 1024, 5242880ull * 1024, 102400ull * 1024, 1024ull * 1024, 8192000ull * 1024}));
    EXPECT_EQ(readings->memoryPressure, DiagnosticsMemoryPressure::normal);
    EXPECT_EQ(readings->lowPowerMode, true);
    EXPECT_TRUE(readings->batteryPresenceKnown);
    EXPECT_EQ(readings->battery, std::nullopt);
    EXPECT_EQ(readings->cpuPercent, std::nullopt); // the ticks did not move
    ASSERT_TRUE(readings->startupVolume);
    EXPECT_EQ(readings->startupVolume->isInternal, true);
    ASSERT_TRUE(readings->volumes);
    // "/" itself, then the stick; proc, the bind mount and the network mounts (never measured) left out
    ASSERT_EQ(readings->volumes->size(), 2u);
    EXPECT_EQ(readings->volumes->at(1).name, "stick");
    EXPECT_EQ(readings->volumes->at(1).isInternal, false); // on USB

    // The file's presence alone turns sandboxed from false to true; the constructor doesn't write
    // it.
    machine.folder.writeFile(".flatpak-info", "[Application]\n");
    machine.folder.writeFile("sys/firmware/acpi/platform_profile", "balanced\n");
    ::unlink((machine.folder / "sys/class/dmi/id/product_name").c_str());
    // The length of 23 keeps the NUL after the 22 characters, as device tree strings end in one.
    // The name is expected without it, and it is used because product_name is gone, although
    // sys_vendor is still there.
    machine.folder.writeFile("sys/firmware/devicetree/base/model", std::string("Raspberry Pi 4 Model B\0", 23));
    const auto second = machine.probes().read({});
    EXPECT_EQ(second->sandboxed, true);
    EXPECT_EQ(second->lowPowerMode, false);
    EXPECT_EQ(second->model, "Raspberry Pi 4 Model B");
}

// power-profiles-daemon's one property, served under a name of the daemon on a private bus.
class FakeProfilesDaemon {
public:
    // The name serves both as bus name and as interface. The object and the name are set up before
    // the thread starts, so the property can be asked for once ready() is true, and the connection
    // is then left to that thread until it is joined.
    FakeProfilesDaemon(const std::string &address, const char *name, const char *path, std::string profile)
        : m_profile(std::move(profile))
    {
        // Static because sd-bus keeps using the table after the constructor has returned.
        static constexpr sd_bus_vtable table[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_PROPERTY("ActiveProfile", "s", answer, 0, 0),
            SD_BUS_VTABLE_END,
        };
        sd_bus_new(&m_bus);
        sd_bus_set_address(m_bus, address.c_str());
        // Makes the connection introduce itself to the bus daemon, without which it could not
        // request a name.
        sd_bus_set_bus_client(m_bus, 1);
        m_ready = sd_bus_start(m_bus) >= 0 && sd_bus_add_object_vtable(m_bus, nullptr, path, name, table, this) >= 0
            && sd_bus_request_name(m_bus, name, 0) >= 0;
        // Handles what is queued, then waits at most 20,000 microseconds, so a stop is noticed
        // within about 20 ms even on a quiet bus.
        m_thread = std::thread([this] {
            while (!m_stop) {
                while (sd_bus_process(m_bus, nullptr) > 0) { }
                sd_bus_wait(m_bus, 20'000);
            }
        });
    }
    ~FakeProfilesDaemon()
    {
        // The thread must end before the connection it uses is closed.
        m_stop = true;
        m_thread.join();
        sd_bus_flush_close_unref(m_bus);
    }
    [[nodiscard]] bool ready() const { return m_ready; }

private:
    // Runs on the bus thread. The property's offset in the table is 0, so self is the object given
    // as user data.
    static int answer(sd_bus *, const char *, const char *, const char *, sd_bus_message *reply, void *self,
        sd_bus_error *)
    {
        return sd_bus_message_append(reply, "s", static_cast<FakeProfilesDaemon *>(self)->m_profile.c_str());
    }

    std::string m_profile;
    sd_bus *m_bus = nullptr;
    bool m_ready = false;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

TEST(DiagnosticsProbes, LowPowerModeFromThePowerProfilesDaemonWhereNoPlatformProfileIsThere)
{
    const test::PrivateBus bus;
    const std::string &address = bus.address();
    ASSERT_FALSE(address.empty());

    struct Case {
        const char *name;
        const char *path;
        const char *profile;
        std::optional<bool> lowPower;
    };
    const Case cases[] = {
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles", "power-saver", true},
        {"net.hadess.PowerProfiles", "/net/hadess/PowerProfiles", "power-saver", true},
        {"org.freedesktop.UPower.PowerProfiles", "/org/freedesktop/UPower/PowerProfiles", "balanced", false},
        {nullptr, nullptr, nullptr, std::nullopt}, // no daemon
    };
    for (const Case &c : cases) {
        // The constructor's platform_profile says low-power, which would give true with no daemon
        // at all, so it is removed first.
        Machine machine;
        ::unlink((machine.folder / "sys/firmware/acpi/platform_profile").c_str());
        // Destroyed at the end of each round, which gives the bus name back; the third case asks
        // for the first one's name again.
        std::optional<FakeProfilesDaemon> daemon;
        if (c.name) {
            daemon.emplace(address, c.name, c.path, c.profile);
            ASSERT_TRUE(daemon->ready()) << c.name;
        }
        auto roots = machine.roots();
        roots.systemBus = address;
        const auto readings = machine.probes(roots).read({});
        ASSERT_TRUE(readings);
        EXPECT_EQ(readings->lowPowerMode, c.lowPower) << (c.name ? c.name : "none") << " " << (c.profile ? c.profile : "");
    }
}

TEST(DiagnosticsProbes, ShortKernelTextsAreBoundedAndClean)
{
    struct Case {
        std::string bytes;
        std::optional<std::string> text;
    };
    // 4096 bytes are accepted, and one more drops the whole text instead of cutting it. Text ends
    // at the first NUL and loses trailing blanks; what is then empty, or is not valid UTF-8, gives
    // nothing. Explicit lengths keep the NULs in the literals.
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
    // An efivarfs file starts with four attribute bytes, so the value is the fifth: 1 is enabled,
    // 0 disabled, anything else unknown. The single byte 1 is too short to hold a value and must
    // not pass for enabled.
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
    // The count must be a whole number in a plausible range: 2.5 and 9 give no summary, while 0 is
    // a valid answer with its own text.
    machine.smc->setFloat("FNum", 2.5);
    EXPECT_EQ(machine.fans(), std::nullopt);
    machine.smc->set("FNum", "ui8 ", {9});
    EXPECT_EQ(machine.fans(), std::nullopt);
    machine.smc->set("FNum", "ui8 ", {0});
    EXPECT_EQ(machine.fans(), "No fans detected");
    machine.smc->set("FNum", "ui8 ", {3});
    // Keys count fans from 0 and the text from 1. 1834.5 is rounded to 1835; -1 and 25,000 are out
    // of range, and each marks just its own fan as unavailable.
    machine.smc->setFloat("F0Ac", 1834.5);
    machine.smc->setFloat("F1Ac", -1);
    machine.smc->setFloat("F2Ac", 25'000);
    EXPECT_EQ(
        machine.fans(), "3 fans detected \u00b7 fan 1 1835 RPM \u00b7 fan 2 unavailable \u00b7 fan 3 unavailable");
}

TEST(DiagnosticsProbes, TunnelsOnceEachInNumericOrder)
{
    // en0 and lo are not tunnels, tun0 is left out for its false flag, and the second utun3 is
    // dropped. Numbers compare as numbers, so utun3 comes before utun10, which plain text order
    // would reverse.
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
    // The pause lets read() get into its wait between the two processor samples before the stop
    // arrives. stop is declared first, so it outlives the thread that refers to it.
    std::jthread stopper([&] {
        std::this_thread::sleep_for(20ms);
        stop.request_stop();
    });
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(probes.read(stop.get_token()), std::nullopt);
    // A wide limit: it catches a read that ignores the stop without failing on a slow machine.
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
        // nullopt means no internal battery; an empty DiagnosticsBattery means there is one, but
        // none of its figures could be used.
        std::optional<DiagnosticsBattery> decoded;
    };
    // Charge is current over max, 42 / 50 = 84%, and health is nominal over design, 3680 / 4000 =
    // 92%. A charge above max is dropped, but a health above design is held at 100%. With a design
    // of 0 the BatteryHealth text stands in. An unknown power state, or Is Charged as a number
    // instead of a boolean, gives no state.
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
        // Known even for an empty list: having no battery is an answer too.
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
    // Mode 0 makes both unreadable, yet the answer below must stay granted. So must it with
    // .config and .local/state absent.
    home.makeFolder("Library/Mail", 0);
    home.makeFolder("Library/Safari", 0);
    home.makeFolder(".cache");
    home.makeFolder(".local/share");
    EXPECT_EQ(DiagnosticsFullDiskAccessProbe::read(home.path()), DiagnosticsPermissionState::granted);
    // Root passes permission checks, so the cases below could not fail to read. The checks above
    // have already run.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root opens a folder no one may read";
    for (const char *folder : {".cache", ".config", ".local/share", ".local/state"}) {
        // A new home for each folder, so a single unreadable one has to be enough for notGranted.
        test::TemporaryFolder other;
        other.makeFolder(folder, 0);
        EXPECT_EQ(DiagnosticsFullDiskAccessProbe::read(other.path()), DiagnosticsPermissionState::notGranted) << folder;
    }
}

} // namespace
} // namespace quarnvel
