#pragma once

#include "platform/MemoryPressure.h"
#include "platform/OsRelease.h"
#include "platform/PowerSources.h"
#include "status/engine/StatusSensors.h"
#include "status/engine/StatusSnapshot.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Where the machine-wide figures are read; tests point every root at a fixture.
struct StatusRoots {
    std::string procRoot; // "/proc"
    std::string sysfsRoot; // "/sys"
    OsReleaseFiles osRelease;
    std::string volume; // "/", the startup volume

    [[nodiscard]] static StatusRoots production();

    bool operator==(const StatusRoots &) const = default;
};

// Ticks of one core: user, system (with interrupts), idle (with I/O wait), nice.
using StatusCoreTicks = std::array<std::uint32_t, 4>;

struct StatusInterfaceCounters {
    std::uint64_t bytesIn = 0;
    std::uint64_t bytesOut = 0;
    std::optional<std::string> primary;
    bool primaryIsWiFi = false;
};

// Machine-wide figures; rates are kept against the previous reading. Used on one thread.
class StatusSystemSampler {
public:
    struct PreviousNetwork {
        std::uint64_t bytesIn = 0;
        std::uint64_t bytesOut = 0;
        double at = 0;
    };

    StatusSystemSampler(StatusRoots roots, StatusSensors sensors);
    // sensors: opens the machine's sensor keys; none reads no temperatures or fans.
    [[nodiscard]] static StatusSystemSampler forRoots(StatusRoots roots, StatusSensors::Opener sensors = {});

    [[nodiscard]] StatusMachine machine() const;
    [[nodiscard]] StatusCPU cpu();
    [[nodiscard]] std::optional<double> gpuUtilization() const;
    [[nodiscard]] StatusMemory memory() const;
    [[nodiscard]] std::optional<StatusDisk> disk() const;
    // now: seconds of uptime (CLOCK_BOOTTIME).
    [[nodiscard]] StatusNetwork network(double now);
    [[nodiscard]] std::optional<StatusBattery> battery() const;
    // Watts the internal battery gives while it discharges; nothing on AC power.
    [[nodiscard]] std::optional<double> dischargeWatts() const;
    [[nodiscard]] std::optional<StatusInterfaceCounters> interfaceCounters() const;

    // Forgets the rate baselines; the history and the sensors stay.
    void reset();

    [[nodiscard]] StatusSensors &sensors() { return m_sensors; }
    [[nodiscard]] const std::vector<double> &networkHistory() const { return m_networkHistory; }

    [[nodiscard]] static double busyPercent(const StatusCoreTicks &current, const StatusCoreTicks &previous);

private:
    [[nodiscard]] std::optional<std::string> procFile(const std::string &name) const;

    StatusRoots m_roots;
    PowerSources m_power;
    MemoryPressure m_pressure;
    std::optional<std::vector<StatusCoreTicks>> m_previousCPU;
    std::optional<PreviousNetwork> m_previousNetwork;
    std::vector<double> m_networkHistory;
    StatusSensors m_sensors;
};

// Parsers of the kernel's files; a malformed line leaves its figure out.
[[nodiscard]] std::optional<std::vector<StatusCoreTicks>> parseCoreTicks(std::string_view stat);
// The machine's summary line ("cpu  …", the first line), low 32 bits of each sum.
[[nodiscard]] std::optional<StatusCoreTicks> parseTotalTicks(std::string_view stat);
[[nodiscard]] std::optional<std::int64_t> parseBootTime(std::string_view stat);
struct StatusMeminfo {
    std::optional<std::uint64_t> total;
    std::optional<std::uint64_t> available;
    std::optional<std::uint64_t> swapTotal;
    std::optional<std::uint64_t> swapFree;
    std::optional<std::uint64_t> active;
    std::optional<std::uint64_t> unevictable;
    std::optional<std::uint64_t> zswap;
};
[[nodiscard]] StatusMeminfo parseMeminfo(std::string_view meminfo);
[[nodiscard]] std::optional<std::string> parseModelName(std::string_view cpuinfo);
[[nodiscard]] std::optional<std::string> parsePrettyName(std::string_view osRelease);
// The installed system's name and version, as Status and Diagnostics both show it.
[[nodiscard]] std::optional<std::string> systemName(const OsReleaseFiles &files);
[[nodiscard]] std::optional<double> parseLoadAverage(std::string_view loadavg);
// The 1-, 5- and 15-minute figures; nothing unless all three read.
[[nodiscard]] std::optional<std::array<double, 3>> parseLoadAverages(std::string_view loadavg);
// The level a pressure reading stands for: 4 critical, 2 warning, 1 normal.
[[nodiscard]] StatusMemoryPressure pressureLevel(const MemoryPressureReading &reading);

} // namespace quarnvel
