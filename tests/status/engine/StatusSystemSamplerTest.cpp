/*
 * Feeds a system sampler from simulated kernel files and checks the figures it derives for
 * processor, memory, network, graphics, battery and disk. Processor and network figures are
 * differences between two calls on the same sampler, so those tests depend on call order and on
 * reset(); the rest are worked out from the files as they stand. Figures that cannot be determined
 * are mostly expected to be empty instead of 0, and the last test feeds malformed text straight to
 * the parsers.
 */
#include "status/engine/StatusSystemSampler.h"

#include "StatusMachineFixture.h"
#include "platform/VolumeCapacity.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using test::Machine;
using test::noSensors;

TEST(StatusSystemSampler, MachineFactsComeFromTheKernelFiles)
{
    Machine machine;
    StatusSystemSampler sampler(machine.roots(), noSensors());
    const StatusMachine facts = sampler.machine();
    EXPECT_EQ(facts.chip, "AMD Ryzen 7 5800X 8-Core Processor");
    EXPECT_EQ(facts.memoryBytes, 16'000'000ull * 1024);
    EXPECT_EQ(facts.osVersion, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(facts.bootTime, StatusDate(std::chrono::seconds(1'700'000'000)));

    // machine() reads the files again on each call, so keeping the first result is up to the
    // caller.
    machine.proc.writeFile("cpuinfo", "processor\t: 0\nBogoMIPS\t: 48.00\n");
    machine.proc.writeFile("stat", "cpu0 1 2 3 4 5 6 7\nbtime 0\n");
    const StatusMachine bare = sampler.machine();
    EXPECT_EQ(bare.chip, std::nullopt);
    // A btime of 0 counts as missing, not as the start of 1970.
    EXPECT_EQ(bare.bootTime, std::nullopt);
}

TEST(StatusSystemSampler, CoreTicksGiveBusyPercentages)
{
    Machine machine;
    StatusSystemSampler sampler(machine.roots(), noSensors());

    const StatusCPU first = sampler.cpu();
    EXPECT_TRUE(first.perCore.empty());
    EXPECT_EQ(first.usage, std::nullopt);
    EXPECT_EQ(first.coreCount, 2);
    EXPECT_EQ(first.loadAverage, 1.5);
    EXPECT_EQ(first.temperature, std::nullopt);

    // Core 0: 30 user + 10 irq against 55 idle + 5 I/O wait; core 1 idle only.
    machine.setStat({{130, 0, 50, 905, 5, 10, 0}, {100, 0, 50, 950, 0, 0, 0}});
    const StatusCPU second = sampler.cpu();
    ASSERT_EQ(second.perCore.size(), 2u);
    // 30 + 10 busy ticks out of 100 elapsed; I/O wait falls on the idle side.
    EXPECT_DOUBLE_EQ(second.perCore[0], 40.0);
    EXPECT_DOUBLE_EQ(second.perCore[1], 0.0);
    // The mean of the cores: (40 + 0) / 2.
    EXPECT_DOUBLE_EQ(*second.usage, 20.0);

    // The same ticks again: no change is 0 %.
    EXPECT_EQ(sampler.cpu().perCore, (std::vector<double> {0, 0}));

    // A changed core count starts over.
    machine.setStat({{1, 0, 1, 1, 0, 0, 0}});
    const StatusCPU changed = sampler.cpu();
    EXPECT_TRUE(changed.perCore.empty());
    EXPECT_EQ(changed.coreCount, 1);

    // The core count matches the last reading, so without reset() this call would return one 0
    // instead of an empty list.
    sampler.reset();
    EXPECT_TRUE(sampler.cpu().perCore.empty());

    // An unreadable tick file: the active processor count, ticks kept.
    machine.proc.writeFile("stat", "cpu0 1 2 x\n");
    const StatusCPU unreadable = sampler.cpu();
    EXPECT_TRUE(unreadable.perCore.empty());
    EXPECT_GE(unreadable.coreCount, 1);
}

TEST(StatusSystemSampler, BusyPercentUsesTheForwardDistance)
{
    struct Case {
        const char *label;
        StatusCoreTicks current;
        StatusCoreTicks previous;
        double percent;
    };
    // Idle is the third value and nice the fourth. In the wrapped case idle goes from 0xFFFFFFF0
    // to 5, which is 21 ticks forward in unsigned 32-bit arithmetic; with 20 busy ticks the total
    // is 41. Equal ticks have a total of 0, which must not become a divisor.
    const Case cases[] = {
        {"idle wrapped past 2^32", {10, 10, 5, 0}, {0, 0, 0xFFFFFFF0u, 0}, 20.0 / 41.0 * 100},
        {"nice counts as busy", {0, 0, 10, 10}, {0, 0, 0, 0}, 50.0},
        {"no change", {5, 5, 5, 5}, {5, 5, 5, 5}, 0.0},
        {"all busy", {100, 0, 0, 0}, {0, 0, 0, 0}, 100.0},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(StatusSystemSampler::busyPercent(c.current, c.previous), c.percent) << c.label;
}

TEST(StatusSystemSampler, MemoryAndPressure)
{
    Machine machine;
    StatusSystemSampler sampler(machine.roots(), noSensors());
    struct Case {
        const char *label;
        const char *psi; // nullptr: no file
        std::optional<StatusMemoryPressure> pressure;
    };
    // A full average of 5.00 is critical and a some average of 10.00 a warning; values just below
    // both are normal. Both lines have to parse: some at 50.00 alone gives no level.
    const Case cases[] = {
        {"full 5.00", "some avg10=1.00 avg60=0 avg300=0 total=1\nfull avg10=5.00 avg60=0 avg300=0 total=1\n",
            StatusMemoryPressure::critical},
        {"full 4.99, some 9.99", "some avg10=9.99 avg60=0 avg300=0 total=1\nfull avg10=4.99 avg60=0 avg300=0 total=1\n",
            StatusMemoryPressure::normal},
        {"some 10.00", "some avg10=10.00 avg60=0 avg300=0 total=1\nfull avg10=0.00 avg60=0 avg300=0 total=1\n",
            StatusMemoryPressure::warning},
        {"no full line", "some avg10=50.00 avg60=0 avg300=0 total=1\n", std::nullopt},
        {"not a number", "some avg10=x avg60=0\nfull avg10=1.0\n", std::nullopt},
        {"no file", nullptr, std::nullopt},
    };
    for (const Case &c : cases) {
        // Otherwise the "no file" case would read the file of the case before it.
        std::filesystem::remove(machine.proc / "pressure/memory");
        if (c.psi)
            machine.proc.writeFile("pressure/memory", c.psi);
        const StatusMemory memory = sampler.memory();
        EXPECT_EQ(memory.pressure, c.pressure) << c.label;
        EXPECT_EQ(memory.totalBytes, 16'000'000ull * 1024) << c.label;
        EXPECT_EQ(memory.usedBytes, 10'000'000ull * 1024) << c.label;
        EXPECT_EQ(memory.swapUsedBytes, 500'000ull * 1024) << c.label;
    }

    // Available above total never makes used memory wrap.
    machine.proc.writeFile("meminfo", "MemTotal: 100 kB\nMemAvailable: 200 kB\nSwapTotal: 10 kB\n");
    const StatusMemory odd = sampler.memory();
    EXPECT_EQ(odd.usedBytes, 0u);
    // There is no SwapFree line, so the used amount is 0 and not the whole 10 kB.
    EXPECT_EQ(odd.swapUsedBytes, 0u);
}

TEST(StatusSystemSampler, NetworkRatesFollowThePhysicalInterfaces)
{
    Machine machine;
    machine.addInterface("lo", "0x9", 9'000'000, 9'000'000, false);
    machine.addInterface("enp3s0", "0x1003", 1000, 500, true);
    machine.addInterface("wlp2s0", "0x1003", 4000, 1000, true, true);
    machine.addInterface("docker0", "0x1003", 8'000'000, 8'000'000, false);
    // Bit 0x1 of the flags means up: 0x1003 has it, 0x1002 does not.
    machine.addInterface("enp4s0", "0x1002", 7'000'000, 7'000'000, true); // down
    StatusSystemSampler sampler(machine.roots(), noSensors());

    // The argument is the uptime in seconds. The first call stores the counters and has no
    // interval to divide by.
    const StatusNetwork first = sampler.network(100);
    EXPECT_EQ(first.downloadRate, std::nullopt);
    EXPECT_EQ(first.interfaceName, "wlp2s0");
    EXPECT_TRUE(first.isWiFi);
    EXPECT_TRUE(first.history.empty());

    machine.addInterface("enp3s0", "0x1003", 3000, 1500, true);
    const StatusNetwork second = sampler.network(102);
    EXPECT_EQ(second.downloadRate, 1000.0); // 2,000 bytes over 2 s
    EXPECT_EQ(second.uploadRate, 500.0);
    EXPECT_EQ(second.history, (std::vector<double> {1000.0}));

    // The same uptime: no rates, history untouched.
    const StatusNetwork same = sampler.network(102);
    EXPECT_EQ(same.downloadRate, std::nullopt);
    EXPECT_EQ(same.history.size(), 1u);

    // A counter that went down (interface restarted) is 0 for that interval.
    machine.addInterface("enp3s0", "0x1003", 0, 2500, true);
    const StatusNetwork dropped = sampler.network(103);
    // Each direction is judged by itself: received bytes fall from 3,000 to 0, while sent bytes
    // still rise by 1,000 in 1 s.
    EXPECT_EQ(dropped.downloadRate, 0.0);
    EXPECT_EQ(dropped.uploadRate, 1000.0);

    // The 41st rate removes the oldest.
    for (int i = 0; i < 39; ++i)
        (void)sampler.network(104 + i);
    const StatusNetwork full = sampler.network(200);
    // The 1,000, the 0 at uptime 103, 39 more zeros and the one at 200 make 42 rates, of which the
    // newest 40 stay.
    ASSERT_EQ(full.history.size(), 40u);
    EXPECT_EQ(full.history.front(), 0.0); // the first 1,000 fell out
    EXPECT_EQ(sampler.networkHistory(), full.history);

    sampler.reset();
    EXPECT_EQ(sampler.network(300).downloadRate, std::nullopt);
    EXPECT_EQ(sampler.networkHistory().size(), 40u);
}

TEST(StatusSystemSampler, NoPhysicalInterfaceCountsAsZeros)
{
    Machine machine;
    machine.addInterface("lo", "0x9", 500, 500, false);
    StatusSystemSampler sampler(machine.roots(), noSensors());
    const StatusNetwork first = sampler.network(1);
    EXPECT_EQ(first.interfaceName, std::nullopt);
    EXPECT_FALSE(first.isWiFi);
    machine.addInterface("eth0", "0x1003", 400, 0, true);
    // 400 bytes over 2 s. A sample without a usable interface still counts as a baseline, so an
    // interface that appears later has its whole counter taken as traffic.
    EXPECT_EQ(sampler.network(3).downloadRate, 200.0); // against the zeros
}

TEST(StatusSystemSampler, GraphicsBusyIsTheHighestCard)
{
    Machine machine;
    StatusSystemSampler sampler(machine.roots(), noSensors());
    EXPECT_EQ(sampler.gpuUtilization(), std::nullopt);
    machine.folder.writeFile("sys/class/drm/card0/device/gpu_busy_percent", "35\n");
    machine.folder.writeFile("sys/class/drm/card1/device/gpu_busy_percent", "140\n");
    machine.folder.writeFile("sys/class/drm/card2/device/vendor", "0x8086\n");
    // The 140 is capped at 100, and the card without a busy file does not spoil the result.
    EXPECT_EQ(sampler.gpuUtilization(), 100.0);
}

TEST(StatusSystemSampler, BatteryFromTheInternalSupply)
{
    Machine machine;
    StatusSystemSampler sampler(machine.roots(), noSensors());
    EXPECT_EQ(sampler.battery(), std::nullopt);

    const std::string battery = machine.sys.addSupply("BAT0", "platform/PNP0C0A:00");
    machine.sys.set(battery, "type", "Battery\n");
    machine.sys.set(battery, "status", "Discharging\n");
    machine.sys.set(battery, "capacity", "57\n");
    machine.sys.set(battery, "energy_now", "28500000\n");
    machine.sys.set(battery, "energy_full", "60000000\n");
    machine.sys.set(battery, "energy_full_design", "57000000\n");
    machine.sys.set(battery, "power_now", "9500000\n");
    machine.sys.set(battery, "cycle_count", "0\n");
    const auto discharging = sampler.battery();
    ASSERT_TRUE(discharging);
    // The capacity file takes precedence; energy_now / energy_full would give 47.5 here.
    EXPECT_EQ(discharging->percent, 57);
    EXPECT_FALSE(discharging->onACPower);
    EXPECT_EQ(discharging->healthPercent, 100); // 105 % of design is shown as 100
    EXPECT_EQ(discharging->cycleCount, std::nullopt); // 0 cycles: the kernel does not know
    // 28.5 Wh left at 9.5 W lasts 3 h.
    EXPECT_EQ(discharging->minutesRemaining, 180);
    EXPECT_EQ(sampler.dischargeWatts(), 9.5);

    machine.sys.set(battery, "status", "Charging\n");
    machine.sys.set(battery, "energy_full", "39900000\n");
    machine.sys.set(battery, "cycle_count", "212\n");
    // Without capacity the percentage comes from energy_now / energy_full. 0 of 39.9 Wh is a real
    // 0 %, distinct from an unknown charge.
    std::filesystem::remove(machine.folder / (battery + "/capacity"));
    machine.sys.set(battery, "energy_now", "0\n");
    const auto charging = sampler.battery();
    ASSERT_TRUE(charging);
    EXPECT_EQ(charging->percent, 0);
    EXPECT_TRUE(charging->isCharging);
    EXPECT_TRUE(charging->onACPower);
    EXPECT_EQ(charging->healthPercent, 70);
    EXPECT_EQ(charging->cycleCount, 212);
    // power_now still holds 9.5 W, but while charging that is not a draw on the battery.
    EXPECT_EQ(sampler.dischargeWatts(), std::nullopt);

    // A maximum of 0 gives no percentage.
    machine.sys.set(battery, "energy_full", "0\n");
    // The capacity file was removed above, so the division is the remaining source and its zero
    // divisor has to be caught.
    EXPECT_EQ(sampler.battery()->percent, std::nullopt);
}

TEST(StatusSystemSampler, DiskOfTheVolume)
{
    Machine machine;
    StatusSystemSampler sampler(machine.roots(), noSensors());
    const auto disk = sampler.disk();
    ASSERT_TRUE(disk);
    // Sizes differ between computers, so bounds and a direct capacity query replace fixed numbers.
    EXPECT_GT(disk->totalBytes, 0);
    EXPECT_LE(disk->availableBytes, disk->totalBytes);
    const auto capacity = volumeCapacity(machine.roots().volume);
    ASSERT_TRUE(capacity);
    EXPECT_EQ(disk->reservedBytes, capacity->reserved);
    StatusRoots missing = machine.roots();
    missing.volume = machine.folder / "missing";
    // A path that does not exist gives no disk, not one of 0 bytes.
    EXPECT_EQ(StatusSystemSampler(missing, noSensors()).disk(), std::nullopt);
}

TEST(StatusSystemSampler, MalformedKernelFilesLeaveFiguresOut)
{
    // Every row goes through both parsers. Among them are too few columns, a non-number in the
    // last column, a core without a number, a negative time and a value above 2^64 - 1.
    const char *statRows[] = {"", "cpu0", "cpu0 1 2 3", "cpu0 1 2 3 4 5 6 x", "cpuX 1 2 3 4 5 6 7", "btime -5",
        "cpu0 99999999999999999999 1 1 1 1 1 1"};
    for (const char *row : statRows) {
        EXPECT_EQ(parseCoreTicks(row), std::nullopt) << row;
        EXPECT_EQ(parseBootTime(row), std::nullopt) << row;
    }
    // 18446744073709551615 is 2^64 - 1 and fits by itself, but converting kB to bytes multiplies
    // it by 1024 and overflows, so it is refused too.
    const char *meminfoRows[] = {"MemTotal: 5", "MemTotal: x kB", "MemTotal 5 kB", "MemTotal: 99999999999999999999 kB",
        "MemTotal: 18446744073709551615 kB", ":"};
    for (const char *row : meminfoRows)
        EXPECT_EQ(parseMeminfo(row).total, std::nullopt) << row;
    EXPECT_EQ(parseModelName("model name\n"), std::nullopt);
    EXPECT_EQ(parseModelName("model name\t:   \n"), std::nullopt);
    EXPECT_EQ(parsePrettyName("PRETTY_NAME=\"\"\n"), std::nullopt);
    // The outer quotes are removed and each escaped quote inside loses its backslash.
    EXPECT_EQ(parsePrettyName("PRETTY_NAME='Arch \\\"Linux\\\"'\n"), "Arch \"Linux\"");
    EXPECT_EQ(parsePrettyName("PRETTY_NAME=Plain\n"), "Plain");
    // Common number parsers accept nan and inf, so being numeric is not enough: a load must also
    // be finite and not negative.
    for (const char *row : {"", "x 1 2", "-1 0 0", "nan 0 0", "inf 1 1"})
        EXPECT_EQ(parseLoadAverage(row), std::nullopt) << row;
}

} // namespace
} // namespace quarnvel
