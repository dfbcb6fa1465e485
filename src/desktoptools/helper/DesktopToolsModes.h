#pragma once

#include <optional>
#include <string_view>

namespace quarnvel {

// The fan and Battery Care modes a helper reply reports, sent as their texts.
enum class DesktopFanMode { automatic, cool, max };
enum class DesktopBatteryMode { off, limit80, chargeToFull };

[[nodiscard]] std::string_view toString(DesktopFanMode mode);
[[nodiscard]] std::optional<DesktopFanMode> desktopFanModeFromString(std::string_view text);
[[nodiscard]] std::string_view toString(DesktopBatteryMode mode);
[[nodiscard]] std::optional<DesktopBatteryMode> desktopBatteryModeFromString(std::string_view text);

} // namespace quarnvel
