/*
 * Runs a sampling engine against a simulated machine folder with clocks moved by hand. The first
 * sample stores a baseline; the tests then advance the clocks, rewrite the kernel files and sample
 * again, so each expected rate is a known difference over 2 s. Without that first sample there
 * would be nothing to compare with.
 */
#include "status/engine/StatusSamplingEngine.h"

#include "StatusMachineFixture.h"
#include "support/ProcessFixture.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// Monotonic time is in nanoseconds and uptime in seconds; advance() moves both, so intervals
// measured on either agree.
struct FakeClocks {
    std::uint64_t monotonic = 1'000'000'000;
    double uptime = 50;

    // The first two callbacks read through this, so the object must stay in place and outlive the
    // engine; later advances then reach it.
    [[nodiscard]] StatusSamplingEngine::Clocks clocks()
    {
        return {[this] { return monotonic; }, [this] { return uptime; },
            [] { return StatusDate(std::chrono::seconds(1'800'000'000)); }};
    }
    void advance(int seconds)
    {
        monotonic += static_cast<std::uint64_t>(seconds) * 1'000'000'000;
        uptime += seconds;
    }
};

// Pid and start time are fixed, so two calls describe one process whose processor time has grown,
// not a reused pid.
test::SampledProcess worker(std::uint64_t cpu)
{
    test::SampledProcess process;
    process.pid = 321;
    process.command = "worker";
    process.cpuNanoseconds = cpu;
    process.started = 10;
    process.residentKB = 2048;
    return process;
}

TEST(StatusSamplingEngine, BaselineThenRatesAndMachineFactsReadOnce)
{
    test::Machine machine;
    machine.addInterface("eth0", "0x1003", 1000, 0, true);
    test::addSampledProcess(machine.proc, worker(0));
    FakeClocks clocks;
    StatusSamplingEngine engine(StatusSystemSampler(machine.roots(), test::noSensors()),
        StatusProcessSampler(ProcessTable(machine.roots().procRoot)), clocks.clocks());

    const StatusSnapshot baseline = engine.sample({});
    EXPECT_EQ(baseline.cpu.usage, std::nullopt);
    EXPECT_EQ(baseline.network.downloadRate, std::nullopt);
    EXPECT_EQ(baseline.processCount, 1);
    EXPECT_EQ(baseline.machine.osVersion, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(baseline.takenAt, StatusDate(std::chrono::seconds(1'800'000'000)));
    EXPECT_TRUE(baseline.fans.empty());
    EXPECT_EQ(baseline.gpu.temperature, std::nullopt);

    clocks.advance(2);
    machine.setStat({{200, 0, 50, 850, 0, 0, 0}, {100, 0, 50, 950, 0, 0, 0}});
    machine.addInterface("eth0", "0x1003", 5000, 0, true);
    std::filesystem::remove_all(machine.proc / "321");
    test::addSampledProcess(machine.proc, worker(1'000'000'000));
    machine.proc.writeFile("cpuinfo", "model name\t: Changed\n");
    const StatusSnapshot next = engine.sample({});
    // Core 0 gained 100 busy ticks and no idle ones, core 1 no busy ones: the mean of 100 and 0.
    EXPECT_EQ(next.cpu.usage, 50.0);
    EXPECT_EQ(next.network.downloadRate, 2000.0);
    ASSERT_EQ(next.processes.size(), 1u);
    // 1 s of processor time in 2 s, as a percentage of one core, not of both.
    EXPECT_DOUBLE_EQ(next.processes[0].cpuPercent, 50.0);
    EXPECT_EQ(next.machine, baseline.machine); // read once

    engine.reset();
    clocks.advance(2);
    const StatusSnapshot afterReset = engine.sample({});
    EXPECT_EQ(afterReset.cpu.usage, std::nullopt);
    EXPECT_EQ(afterReset.processes[0].cpuPercent, 0.0);
    // The sample after reset() is a baseline without a rate, so it appends nothing.
    EXPECT_EQ(afterReset.network.history, next.network.history); // the history survives
}

// A process that kept one of two cores busy on battery has a quarter of a 10 W draw: its
// share of all the processor time of the machine, not of what the processes used.
TEST(StatusSamplingEngine, ProcessDrawIsItsShareOfTheWholeMachine)
{
    test::Machine machine;
    const std::string battery = machine.sys.addSupply("BAT0", "platform/PNP0C0A:00");
    machine.sys.set(battery, "type", "Battery\n");
    machine.sys.set(battery, "status", "Discharging\n");
    machine.sys.set(battery, "power_now", "10000000\n");
    test::addSampledProcess(machine.proc, worker(0));
    FakeClocks clocks;
    StatusSamplingEngine engine(StatusSystemSampler(machine.roots(), test::noSensors()),
        StatusProcessSampler(ProcessTable(machine.roots().procRoot)), clocks.clocks());
    (void)engine.sample({});

    clocks.advance(2);
    std::filesystem::remove_all(machine.proc / "321");
    test::addSampledProcess(machine.proc, worker(1'000'000'000));
    const StatusSnapshot next = engine.sample({});
    ASSERT_EQ(next.cpu.coreCount, 2);
    ASSERT_EQ(next.processes.size(), 1u);
    // The tick file has not changed, so the share rests on elapsed time and core count: 1 s / (2 s
    // * 2 cores) = 0.25, and 0.25 * 10 W = 2.5 W.
    EXPECT_DOUBLE_EQ(next.processes[0].powerWatts, 2.5);
}

} // namespace
} // namespace quarnvel
