#pragma once

#include "foundation/PreferenceValues.h"

#include <QFuture>

#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

// What the shell reads and runs on the desktop tools (Stay Awake, fans, charging, Wi-Fi
// Low Latency). Each change runs as the tools' single current operation and is ignored
// while another one is under way. The defaults are those of tools that changed nothing.
struct DesktopToolsHooks {
    std::function<bool()> awakeActive = [] { return false; };
    std::function<bool()> awakePaused = [] { return false; };
    std::function<bool()> wifiLowLatency = [] { return false; };
    std::function<bool()> helperInstalled = [] { return false; };
    std::function<bool()> helperRemovalPending = [] { return false; };
    std::function<bool()> busy = [] { return false; };
    std::function<bool()> fanAutomatic = [] { return true; };
    // The mode Stay Awake was last started in.
    std::function<KeepAwakeMode()> awakeMode = [] { return KeepAwakeMode::screenOnly; };
    // The one sentence about the last failed change, until the shell or a sheet clears it.
    std::function<std::optional<std::string>()> errorMessage = [] { return std::optional<std::string>(); };
    std::function<void()> clearErrorMessage = [] {};
    // Why Wi-Fi Low Latency went off by itself.
    std::function<std::optional<std::string>()> wifiNotice = [] { return std::optional<std::string>(); };

    std::function<void(bool on, KeepAwakeMode mode)> setKeepAwake = [](bool, KeepAwakeMode) {};
    std::function<void(bool on)> setWiFiLowLatency = [](bool) {};
    std::function<void()> clearWifiNotice = [] {};
    // Cooling when cool is true, else back to automatic control.
    std::function<void(bool cool, bool endAfterCooling)> setFan = [](bool, bool) {};
    // Re-reads the hardware's abilities and whether the helper is installed and current.
    std::function<void()> refresh = [] {};
    // Puts fan, charging, sleep and Wi-Fi back; answers whether that was confirmed.
    std::function<QFuture<bool>()> stopAndRestore = [] { return QtFuture::makeReadyFuture(true); };
};

} // namespace quarnvel
