/*
 * Lays out the files of a small Linux machine in temporary folders, so that status code can be run
 * against known figures. The constructor writes the starting files; a test may then replace the
 * processor counters or add network interfaces, and hands the folders over through the returned
 * roots. Files of /proc have a folder of their own, while the sysfs tree and os-release share the
 * other.
 */
#pragma once

#include "status/engine/StatusSystemSampler.h"
#include "support/SysfsTree.h"
#include "support/TemporaryFolder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnvel::test {

inline StatusSensors noSensors()
{
    // The callback yields no key reader, so the hardware of the machine running the tests plays no
    // part.
    return StatusSensors([] { return std::optional<SensorKeyReader>(); });
}

// A /proc and /sys of a small machine in a temporary folder.
struct Machine {
    TemporaryFolder folder;
    TemporaryFolder proc;
    // Built from folder, so it must stay declared after it: members are initialized in declaration
    // order.
    SysfsTree sys {folder};

    Machine()
    {
        proc.makeFolder("pressure");
        folder.writeFile("os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
        // Two equal cores, each with 150 busy ticks of 1000.
        setStat({{100, 0, 50, 850, 0, 0, 0}, {100, 0, 50, 850, 0, 0, 0}});
        // Leaves 10000000 kB of memory not available and 500000 kB of swap in use.
        proc.writeFile("meminfo", "MemTotal:       16000000 kB\nMemFree:         1000000 kB\n"
                                         "MemAvailable:    6000000 kB\nSwapTotal:       2000000 kB\n"
                                         "SwapFree:        1500000 kB\n");
        proc.writeFile("loadavg", "1.50 0.80 0.40 2/600 12345\n");
        proc.writeFile("cpuinfo", "processor\t: 0\nmodel name\t: AMD Ryzen 7 5800X 8-Core Processor\n");
    }
    // Per core: user nice system idle iowait irq softirq.
    void setStat(const std::vector<std::array<std::uint64_t, 7>> &cores) const
    {
        // The figures of the total line do not add up from the cores below it.
        std::string text = "cpu  1 2 3 4 5 6 7 0 0 0\n";
        for (std::size_t core = 0; core < cores.size(); ++core) {
            text += "cpu" + std::to_string(core);
            for (const auto tick : cores[core])
                text += " " + std::to_string(tick);
            text += " 0 0 0\n";
        }
        proc.writeFile("stat", text + "intr 1 2 3\nbtime 1700000000\nprocesses 999\n");
    }
    [[nodiscard]] StatusRoots roots() const
    {
        // The constructor does not write the fallback os-release.
        return StatusRoots {
            .procRoot = proc.path(), .sysfsRoot = sys.root(), .osRelease = {.primary = folder / "os-release", .fallback = folder / "usr/lib/os-release"}, .volume = folder.path()};
    }
    // An interface in class/net with its flags and counters.
    void addInterface(const std::string &name, const std::string &flags, std::uint64_t in, std::uint64_t out,
        bool physical, bool wireless = false) const
    {
        const std::string base = "sys/class/net/" + name;
        folder.writeFile(base + "/flags", flags + "\n");
        folder.writeFile(base + "/statistics/rx_bytes", std::to_string(in) + "\n");
        folder.writeFile(base + "/statistics/tx_bytes", std::to_string(out) + "\n");
        // In sysfs a device entry marks an interface backed by hardware, and a wireless folder
        // marks a Wi-Fi one.
        if (physical)
            folder.makeFolder(base + "/device");
        if (wireless)
            folder.makeFolder(base + "/wireless");
    }
};

} // namespace quarnvel::test
