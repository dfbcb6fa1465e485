#pragma once

namespace quarnvel {

// The actions of the Tools menu, the main menu, the menu-bar item and the shortcuts.
enum class MoreAction {
    settings,
    stayAwake,
    wipeMode,
    fanAndBattery,
    wifiLowLatency,
    diagnostics,
    checkForUpdates,
    about,
    reportProblem
};

} // namespace quarnvel
