/*
 * Plain values that carry one reading of the machine from the samplers to whoever shows it, all
 * gathered in one snapshot. An empty optional means that the figure could not be had, while plain
 * numbers fall back to their defaults. Equality compares every member, so two snapshots with the
 * same figures but different times are unequal.
 */
#pragma once

#include "status/engine/StatusProcess.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

using StatusDate = std::chrono::system_clock::time_point;

struct StatusMachine {
    std::optional<std::string> chip;
    std::uint64_t memoryBytes = 0;
    std::string osVersion;
    std::optional<StatusDate> bootTime;

    bool operator==(const StatusMachine &) const = default;
};

// perCore and usage need two readings, so both are empty on the first sample; usage is the mean of
// perCore. coreCount is filled even then.
struct StatusCPU {
    std::optional<double> usage;
    std::vector<double> perCore;
    int coreCount = 0;
    std::optional<double> loadAverage;
    std::optional<double> temperature;

    bool operator==(const StatusCPU &) const = default;
};

struct StatusGPU {
    std::optional<double> usage;
    std::optional<double> temperature;

    bool operator==(const StatusGPU &) const = default;
};

// The kernel's levels; any other raw value is no level.
enum class StatusMemoryPressure { normal = 1, warning = 2, critical = 4 };
[[nodiscard]] std::optional<StatusMemoryPressure> statusMemoryPressure(int rawValue);

struct StatusMemory {
    // Total less available memory; it stays 0 when either figure is missing, so 0 can also mean
    // unknown.
    std::uint64_t usedBytes = 0;
    std::uint64_t totalBytes = 0;
    std::uint64_t swapUsedBytes = 0;
    std::optional<StatusMemoryPressure> pressure;

    bool operator==(const StatusMemory &) const = default;
};

struct StatusDisk {
    std::int64_t totalBytes = 0;
    std::int64_t availableBytes = 0;
    std::int64_t reservedBytes = 0; // free blocks only root may fill

    bool operator==(const StatusDisk &) const = default;
};

struct StatusNetwork {
    // Bytes per second between two samples, empty on the first one.
    std::optional<double> downloadRate;
    std::optional<double> uploadRate;
    std::optional<std::string> interfaceName;
    bool isWiFi = false;
    // Past download rates only, oldest first.
    std::vector<double> history;

    bool operator==(const StatusNetwork &) const = default;
};

struct StatusBattery {
    std::optional<int> percent;
    bool isCharging = false;
    bool isCharged = false;
    bool onACPower = false;
    std::optional<int> healthPercent;
    std::optional<int> cycleCount;
    // Set only from a positive estimate of the time to empty.
    std::optional<int> minutesRemaining;

    bool operator==(const StatusBattery &) const = default;
};

struct StatusFan {
    // The number in the fan's sensor keys, which can differ from its place in the list.
    int index = 0;
    double rpm = 0;
    std::optional<double> maximumRPM;

    bool operator==(const StatusFan &) const = default;
};

struct StatusSnapshot {
    StatusMachine machine;
    StatusCPU cpu;
    StatusGPU gpu;
    StatusMemory memory;
    std::optional<StatusDisk> disk;
    StatusNetwork network;
    std::optional<StatusBattery> battery;
    std::vector<StatusFan> fans;
    std::vector<StatusProcessGroup> processes;
    int processCount = 0;
    StatusDate takenAt;

    bool operator==(const StatusSnapshot &) const = default;
};

struct StatusHealth {
    int score = 100;
    std::string title;
    std::string reason;

    bool operator==(const StatusHealth &) const = default;
};

} // namespace quarnvel
