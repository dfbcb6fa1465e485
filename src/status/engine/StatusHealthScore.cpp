/*
 * Rates the machine's state from 0 to 100 with a title and one reason. Each check looks at one
 * concern and returns at most one finding, a penalty with its text, or nothing when all is well or
 * the figure is missing. The evaluation subtracts the sum of the penalties from 100 and names the
 * largest as the reason. Missing data therefore never lowers the score.
 */
#include "status/engine/StatusHealthScore.h"

#include "platform/VolumeCapacity.h"

#include <vector>

namespace quarnvel {

namespace {

struct Finding {
    int penalty;
    const char *reason;
};

std::optional<Finding> pressureFinding(const StatusMemory &memory)
{
    if (memory.pressure == StatusMemoryPressure::critical)
        return Finding {25, "Memory very low"};
    if (memory.pressure == StatusMemoryPressure::warning)
        return Finding {10, "Memory low"};
    return std::nullopt;
}

std::optional<Finding> swapFinding(const StatusMemory &memory)
{
    // An unknown total of 0 is skipped, as any swap at all would exceed half of it. With 8 GiB of
    // memory, 5 GiB of swap counts and exactly 4 GiB does not.
    if (memory.totalBytes != 0
        && static_cast<double>(memory.swapUsedBytes) > static_cast<double>(memory.totalBytes) / 2)
        return Finding {5, "Heavy swap use"};
    return std::nullopt;
}

std::optional<Finding> loadFinding(const StatusCPU &cpu)
{
    if (cpu.usage && *cpu.usage >= 90)
        return Finding {15, "CPU fully busy"};
    if (cpu.usage && *cpu.usage >= 70)
        return Finding {5, "High CPU load"};
    return std::nullopt;
}

std::optional<Finding> temperatureFinding(const StatusCPU &cpu)
{
    if (cpu.temperature && *cpu.temperature >= 95)
        return Finding {15, "CPU running hot"};
    if (cpu.temperature && *cpu.temperature >= 85)
        return Finding {5, "CPU warm"};
    return std::nullopt;
}

std::optional<Finding> diskFinding(const std::optional<StatusDisk> &disk)
{
    // Without a size there is no share to judge, so no finding is made.
    if (!disk || disk->totalBytes < 1)
        return std::nullopt;
    const double free = diskAvailableShare(
        diskUsed(disk->totalBytes, disk->availableBytes, disk->reservedBytes), disk->availableBytes);
    // The limits run from worst to mildest and the first match wins. Reordered, a disk with 3
    // percent free would get a milder finding.
    if (free < 0.05)
        return Finding {25, "Disk almost full"};
    if (free < 0.1)
        return Finding {15, "Low disk space"};
    if (free < 0.2)
        return Finding {5, "Disk space getting low"};
    return std::nullopt;
}

std::optional<Finding> batteryFinding(const std::optional<StatusBattery> &battery)
{
    if (!battery || !battery->healthPercent)
        return std::nullopt;
    if (*battery->healthPercent < 70)
        return Finding {10, "Battery needs service"};
    if (*battery->healthPercent < 80)
        return Finding {5, "Battery wear"};
    return std::nullopt;
}

const char *title(int remaining)
{
    if (remaining >= 85)
        return "Excellent";
    if (remaining >= 70)
        return "Good";
    if (remaining >= 50)
        return "Fair";
    return "Poor";
}

} // namespace

StatusHealth StatusHealthScore::evaluate(const StatusCPU &cpu, const StatusMemory &memory,
    const std::optional<StatusDisk> &disk, const std::optional<StatusBattery> &battery)
{
    // The order decides ties, since the first of equal penalties gives the reason.
    const std::optional<Finding> findings[] = {pressureFinding(memory), swapFinding(memory), loadFinding(cpu),
        temperatureFinding(cpu), diskFinding(disk), batteryFinding(battery)};
    int total = 0;
    const Finding *largest = nullptr;
    for (const auto &finding : findings) {
        if (!finding)
            continue;
        total += finding->penalty;
        // Strictly greater keeps the earlier finding. Critical memory pressure and an almost full
        // disk cost 25 each: the score is 50, the title "Fair" and the reason "Memory very low".
        if (largest == nullptr || finding->penalty > largest->penalty)
            largest = &*finding;
    }
    // The largest penalties of the six checks add up to 95, so the floor at zero below matters
    // only if they grow or a check is added.
    const int remaining = 100 - total;
    return StatusHealth {.score = remaining < 0 ? 0 : remaining,
        .title = title(remaining),
        .reason = largest ? largest->reason : "All systems normal"};
}

} // namespace quarnvel
