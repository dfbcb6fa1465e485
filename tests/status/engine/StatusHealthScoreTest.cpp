/*
 * Checks how processor, memory, disk and battery readings become one health score with a title and
 * a reason, and how process groups are sorted for display. Each score row is turned into the
 * reading structures, evaluated and compared as a whole. The sorting test runs one unsorted list
 * through several keys and directions and compares the resulting pids. The last test covers the
 * conversions between sort keys, pressure levels and their texts or numbers.
 */
#include "status/engine/StatusHealthScore.h"
#include "status/engine/StatusProcessOrdering.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

// Decimal, so the 16 gigabytes of memory below have their half at exactly 8 * gigabyte.
constexpr std::uint64_t gigabyte = 1'000'000'000;

TEST(StatusHealthScore, PenaltiesAddUpAndTheLargestNamesTheReason)
{
    struct Case {
        const char *label;
        // From 70 it costs 5 points and from 90 it costs 15. A missing reading costs nothing.
        std::optional<double> usage;
        // 85 costs 5 points and 95 costs 15, on top of the usage penalty: both at 95 take 30 and
        // leave 70.
        std::optional<double> temperature;
        // A warning costs 10 points and critical costs 25.
        std::optional<StatusMemoryPressure> pressure;
        // Costs 5 points only when strictly more than half of the total memory, so one byte past 8
        // * gigabyte decides.
        std::uint64_t swap;
        // The free share decides: below 0.05 costs 25 points, exactly 0.05 costs 15, 0.15 costs 5
        // and 0.2 nothing. A disk of size 0 has no share and costs nothing, like a missing disk.
        std::optional<StatusDisk> disk;
        // Below 70 costs 10 points, 70 to 79 costs 5, and 80 costs nothing.
        std::optional<int> batteryHealth;
        // 100 less the sum of the penalties. With everything at once that is 15 + 15 + 25 + 5 + 25
        // + 10 = 95, which leaves 5.
        int score;
        // Follows from the score alone: 85 is still Excellent, 70 is Good, 60 and 50 are Fair, 5
        // is Poor.
        const char *title;
        // Names one penalty only. Critical memory and a nearly full disk both cost 25, and the
        // memory text wins because it is considered first.
        const char *reason;
    };
    // Half free is well above the 0.2 limit, so rows using it show the effect of another reading
    // alone.
    const StatusDisk halfFree {100, 50};
    const Case cases[] = {
        {"nothing wrong", 50.0, std::nullopt, std::nullopt, 0, halfFree, std::nullopt, 100, "Excellent",
            "All systems normal"},
        {"busy and nearly full", 95.0, std::nullopt, std::nullopt, 0, StatusDisk {100, 4}, std::nullopt, 60, "Fair",
            "Disk almost full"},
        {"equal penalties keep the earlier", 10.0, std::nullopt, StatusMemoryPressure::critical, 0,
            StatusDisk {100, 3}, std::nullopt, 50, "Fair", "Memory very low"},
        {"usage exactly 70", 70.0, std::nullopt, std::nullopt, 0, halfFree, std::nullopt, 95, "Excellent",
            "High CPU load"},
        {"usage just under 70", 69.99, std::nullopt, std::nullopt, 0, halfFree, std::nullopt, 100, "Excellent",
            "All systems normal"},
        {"usage exactly 90", 90.0, std::nullopt, std::nullopt, 0, halfFree, std::nullopt, 85, "Excellent",
            "CPU fully busy"},
        {"temperature exactly 85", std::nullopt, 85.0, std::nullopt, 0, halfFree, std::nullopt, 95, "Excellent",
            "CPU warm"},
        {"temperature 95", std::nullopt, 95.0, std::nullopt, 0, halfFree, std::nullopt, 85, "Excellent",
            "CPU running hot"},
        {"warning pressure", std::nullopt, std::nullopt, StatusMemoryPressure::warning, 0, halfFree, std::nullopt, 90,
            "Excellent", "Memory low"},
        {"swap exactly half", std::nullopt, std::nullopt, std::nullopt, 8 * gigabyte, halfFree, std::nullopt, 100,
            "Excellent", "All systems normal"},
        {"swap a byte over half", std::nullopt, std::nullopt, std::nullopt, 8 * gigabyte + 1, halfFree, std::nullopt,
            95, "Excellent", "Heavy swap use"},
        {"free exactly 0.05", std::nullopt, std::nullopt, std::nullopt, 0, StatusDisk {100, 5}, std::nullopt, 85,
            "Excellent", "Low disk space"},
        {"free exactly 0.2", std::nullopt, std::nullopt, std::nullopt, 0, StatusDisk {100, 20}, std::nullopt, 100,
            "Excellent", "All systems normal"},
        {"a root reserve is not used", std::nullopt, std::nullopt, std::nullopt, 0, StatusDisk {100, 9, 62},
            std::nullopt, 100, "Excellent", "All systems normal"},
        {"free 0.15", std::nullopt, std::nullopt, std::nullopt, 0, StatusDisk {100, 15}, std::nullopt, 95, "Excellent",
            "Disk space getting low"},
        {"disk of size 0", std::nullopt, std::nullopt, std::nullopt, 0, StatusDisk {0, 0}, std::nullopt, 100,
            "Excellent", "All systems normal"},
        {"no disk", std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt, std::nullopt, 100, "Excellent",
            "All systems normal"},
        {"battery 69", std::nullopt, std::nullopt, std::nullopt, 0, halfFree, 69, 90, "Excellent",
            "Battery needs service"},
        {"battery 70", std::nullopt, std::nullopt, std::nullopt, 0, halfFree, 70, 95, "Excellent", "Battery wear"},
        {"battery 79", std::nullopt, std::nullopt, std::nullopt, 0, halfFree, 79, 95, "Excellent", "Battery wear"},
        {"battery 80", std::nullopt, std::nullopt, std::nullopt, 0, halfFree, 80, 100, "Excellent",
            "All systems normal"},
        {"fair boundary", 95.0, 95.0, std::nullopt, 0, halfFree, std::nullopt, 70, "Good", "CPU fully busy"},
        {"everything at once", 99.0, 99.0, StatusMemoryPressure::critical, 9 * gigabyte, StatusDisk {100, 1}, 10, 5,
            "Poor", "Memory very low"},
    };
    for (const Case &c : cases) {
        StatusCPU cpu;
        cpu.usage = c.usage;
        cpu.temperature = c.temperature;
        const StatusMemory memory {
            .usedBytes = gigabyte, .totalBytes = 16 * gigabyte, .swapUsedBytes = c.swap, .pressure = c.pressure};
        // Stays empty unless the row gives a health figure, so the other rows also cover a machine
        // without a battery.
        std::optional<StatusBattery> battery;
        if (c.batteryHealth) {
            battery.emplace();
            battery->healthPercent = c.batteryHealth;
        }
        const StatusHealth health = StatusHealthScore::evaluate(cpu, memory, c.disk, battery);
        // The parentheses keep the commas inside the braces from splitting the macro's arguments.
        EXPECT_EQ(health, (StatusHealth {c.score, c.title, c.reason})) << c.label;
    }
}

StatusProcessGroup group(pid_t pid, std::string name, std::uint64_t memory, double cpu = 0, double power = 0)
{
    StatusProcessGroup group;
    group.leaderPID = pid;
    group.name = std::move(name);
    group.memoryBytes = memory;
    group.cpuPercent = cpu;
    group.powerWatts = power;
    return group;
}

TEST(StatusProcessOrdering, KeysDirectionsAndTies)
{
    // No key finds this list already in order. It holds ties in memory, cpu and power, and two
    // names that differ only in letter case.
    const std::vector<StatusProcessGroup> groups {group(30, "beta", 100, 5, 0.5), group(10, "Alpha", 200, 5, 0.1),
        group(20, "alpha", 100, 1, 0.5), group(40, "Gamma", 300, 9, 0.0)};
    struct Case {
        StatusProcessSort key;
        bool ascending;
        std::vector<pid_t> order;
    };
    // For memory and power, ties put the lower pid first in both directions. Names differ:
    // descending is the exact reverse of ascending, so the tied pair comes out as 20, 10.
    const Case cases[] = {
        {StatusProcessSort::memory, false, {40, 10, 20, 30}}, // equal memory: lower pid first
        {StatusProcessSort::memory, true, {20, 30, 10, 40}},
        {StatusProcessSort::cpu, false, {40, 10, 30, 20}},
        {StatusProcessSort::power, false, {20, 30, 10, 40}},
        {StatusProcessSort::power, true, {40, 10, 20, 30}},
        {StatusProcessSort::name, true, {10, 20, 30, 40}}, // letter case alone is a tie
        {StatusProcessSort::name, false, {40, 30, 20, 10}},
        {StatusProcessSort::pid, true, {10, 20, 30, 40}},
        {StatusProcessSort::pid, false, {40, 30, 20, 10}},
    };
    for (const Case &c : cases) {
        std::vector<pid_t> order;
        for (const auto &sorted : StatusProcessOrdering::sorted(groups, c.key, c.ascending))
            order.push_back(sorted.leaderPID);
        EXPECT_EQ(order, c.order) << toString(c.key) << " ascending " << c.ascending;
    }
}

TEST(StatusProcessSort, TextsRoundTrip)
{
    // A sort key whose text is not read back as the same key fails here.
    for (const StatusProcessSort sort : allStatusProcessSorts)
        EXPECT_EQ(statusProcessSortFromString(toString(sort)), sort);
    // Texts are matched with their letter case, and a number that is no known level gives no
    // value.
    EXPECT_EQ(statusProcessSortFromString("Memory"), std::nullopt);
    EXPECT_EQ(statusMemoryPressure(3), std::nullopt);
    EXPECT_EQ(statusMemoryPressure(4), StatusMemoryPressure::critical);
}

} // namespace
} // namespace quarnvel
