#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace quarnvel {

// What one helper request asks for; sent and stored as its text.
enum class DesktopToolsAction {
    inspect,
    awakeStart,
    awakeStop,
    awdlStart,
    awdlStop,
    fanAuto,
    fanCool,
    fanMax,
    batteryOff,
    batteryLimit,
    batteryFull,
    restoreAll,
    removeHelper,
};

inline constexpr std::array allDesktopToolsActions {DesktopToolsAction::inspect, DesktopToolsAction::awakeStart,
    DesktopToolsAction::awakeStop, DesktopToolsAction::awdlStart, DesktopToolsAction::awdlStop,
    DesktopToolsAction::fanAuto, DesktopToolsAction::fanCool, DesktopToolsAction::fanMax,
    DesktopToolsAction::batteryOff, DesktopToolsAction::batteryLimit, DesktopToolsAction::batteryFull,
    DesktopToolsAction::restoreAll, DesktopToolsAction::removeHelper};

[[nodiscard]] std::string_view toString(DesktopToolsAction action);
// Exactly one of the texts, letter case included.
[[nodiscard]] std::optional<DesktopToolsAction> desktopToolsActionFromString(std::string_view text);

} // namespace quarnvel
