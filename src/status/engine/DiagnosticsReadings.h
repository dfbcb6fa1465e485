/*
 * Plain value types that carry the machine's facts from a probe to whatever builds the diagnostics
 * report. They hold no logic beyond member-by-member equality, and they keep "not read" apart from
 * a real zero or false by leaving an optional empty.
 */
#pragma once

#include "status/engine/DiagnosticsReport.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

struct DiagnosticsDisplay {
    std::int64_t width = 0;
    std::int64_t height = 0;
    double scale = 1;
    bool hasNotch = false;
    bool operator==(const DiagnosticsDisplay &) const = default;
};

struct DiagnosticsMemory {
    std::uint64_t physical = 0;
    std::uint64_t active = 0;
    // Linux's counterparts, where the kernel reports them: Unevictable and Zswap.
    std::optional<std::uint64_t> wired;
    std::optional<std::uint64_t> compressed;
    std::uint64_t free = 0;
    bool operator==(const DiagnosticsMemory &) const = default;
};

struct DiagnosticsVolume {
    std::string name;
    // Three answers: internal, external, or empty when it could not be told. Test for a value
    // first, as an empty optional is not the same as false.
    std::optional<bool> isInternal;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> available;
    // Not optional, unlike the two sizes above, so a zero left by default looks the same as a
    // volume with no reserve.
    std::int64_t reserved = 0; // free blocks only root may fill
    bool operator==(const DiagnosticsVolume &) const = default;
};

struct DiagnosticsBattery {
    std::optional<int> percent;
    std::optional<std::string> state;
    std::optional<std::string> health;
    bool operator==(const DiagnosticsBattery &) const = default;
};

// The machine's facts of one collection; a fact that could not be read is absent.
struct DiagnosticsReadings {
    std::optional<std::string> macOS; // the system's name and version
    std::optional<std::string> model;
    std::optional<std::string> chip;
    std::optional<std::string> architecture;
    std::optional<bool> sandboxed; // inside a Flatpak
    std::optional<double> cpuPercent;
    std::optional<std::vector<double>> load;
    std::optional<int> cores;
    std::optional<DiagnosticsMemory> memory;
    // No optional here because the enum has its own unknown value, which is also the default.
    DiagnosticsMemoryPressure memoryPressure = DiagnosticsMemoryPressure::unknown;
    std::optional<std::string> thermalState;
    std::optional<std::string> temperature;
    std::optional<std::string> fans;
    std::optional<DiagnosticsBattery> battery;
    // Tells a missing battery from an unread one: when true, an empty battery means there is none;
    // when false, it proves nothing.
    bool batteryPresenceKnown = false;
    std::optional<bool> lowPowerMode;
    std::optional<double> uptime;
    std::optional<DiagnosticsVolume> startupVolume;
    std::optional<std::vector<DiagnosticsVolume>> volumes;
    std::optional<std::vector<std::string>> tunnels;

    bool operator==(const DiagnosticsReadings &) const = default;
};

} // namespace quarnvel
