#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// One fan the helper can drive, with the speeds the firmware reports.
struct DesktopFanCapability {
    std::int64_t index = 0; // 0 to 7
    double minimumRPM = 0;
    double maximumRPM = 0;
    std::optional<double> currentRPM;

    bool operator==(const DesktopFanCapability &) const = default;
};

// What this computer offers the desktop tools; every helper reply carries a fresh one.
struct DesktopToolsCapabilities {
    enum class HardwareAccess { available, permissionRequired, unavailable };

    HardwareAccess hardwareAccess = HardwareAccess::unavailable;
    std::vector<DesktopFanCapability> fans;
    bool hasInternalBattery = false;
    std::optional<std::int64_t> batteryPercent;
    std::optional<bool> onACPower;
    bool chargingControlAvailable = false;
    bool awdlAvailable = false;
    std::string detail;

    bool operator==(const DesktopToolsCapabilities &) const = default;
};

[[nodiscard]] std::string_view toString(DesktopToolsCapabilities::HardwareAccess access);
[[nodiscard]] std::optional<DesktopToolsCapabilities::HardwareAccess> hardwareAccessFromString(std::string_view text);

} // namespace quarnvel
