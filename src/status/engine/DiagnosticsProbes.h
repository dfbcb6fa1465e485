#pragma once

#include "platform/OsRelease.h"
#include "platform/PropertyList.h"
#include "status/engine/DiagnosticsReadings.h"
#include "status/engine/StatusSensors.h"

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace quarnvel {

// Where the machine's facts are read; tests point every root at a fixture.
struct DiagnosticsRoots {
    std::string procRoot; // "/proc"
    std::string sysfsRoot; // "/sys"
    OsReleaseFiles osRelease;
    std::string mountTable; // "/proc/self/mountinfo"
    std::string flatpakInfo; // "/.flatpak-info": present inside a sandbox
    std::string startupVolume; // "/"
    std::string systemBus; // where power-profiles-daemon answers; empty for none

    [[nodiscard]] static DiagnosticsRoots production();
};

class DiagnosticsProbing {
public:
    virtual ~DiagnosticsProbing() = default;
    // Every fact best effort; nothing only when stopped.
    [[nodiscard]] virtual std::optional<DiagnosticsReadings> read(std::stop_token stop) = 0;
};

class DiagnosticsNativeProbes : public DiagnosticsProbing {
public:
    // The window over which the processor's busy share is measured.
    static constexpr std::chrono::milliseconds cpuWindow {120};

    // smc: opens the machine's sensor keys; none reads no fans or temperatures.
    explicit DiagnosticsNativeProbes(DiagnosticsRoots roots, StatusSensors::Opener smc = {});

    [[nodiscard]] std::optional<DiagnosticsReadings> read(std::stop_token stop) override;
    // Secure Boot from its EFI variable: "enabled", "disabled" or nothing.
    [[nodiscard]] std::optional<std::string> secureBoot() const;

private:
    [[nodiscard]] std::optional<std::string> fans() const;
    [[nodiscard]] std::optional<std::string> temperature() const;
    [[nodiscard]] std::pair<bool, std::optional<DiagnosticsBattery>> power() const;
    [[nodiscard]] std::optional<DiagnosticsVolume> volume(
        const std::string &mountPoint, const std::string &device) const;
    [[nodiscard]] std::optional<std::vector<DiagnosticsVolume>> volumes() const;
    [[nodiscard]] std::optional<DiagnosticsCPUTicks> cpuTicks() const;

    DiagnosticsRoots m_roots;
    StatusSensors::Opener m_smc;
};

// Power-source descriptions as the diagnostics battery: (known, battery).
struct DiagnosticsPowerSourceParser {
    [[nodiscard]] static std::pair<bool, std::optional<DiagnosticsBattery>> decode(
        const std::vector<PlistValue::Dictionary> &descriptions);
};

struct DiagnosticsFullDiskAccessProbe {
    [[nodiscard]] static DiagnosticsPermissionState read(const std::string &home);
};

// The tunnel interfaces of this machine that are up; nothing when they cannot be listed.
[[nodiscard]] std::optional<std::vector<std::string>> activeTunnels();

} // namespace quarnvel
