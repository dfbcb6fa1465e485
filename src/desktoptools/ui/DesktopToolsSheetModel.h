#pragma once

#include "desktoptools/app/DesktopToolsOperations.h"

#include <functional>

class QObject;

namespace quarnvel {

class DesktopToolsController;

// What the Fan & Battery and Wi-Fi sheets read of the desktop tools and ask of them.
struct DesktopToolsSheetModel {
    std::function<const DesktopToolsControllerState &()> state;
    std::function<bool()> busy;
    std::function<bool()> installing;
    // Runs update on every published change for as long as receiver lives.
    std::function<void(QObject *receiver, std::function<void()> update)> subscribe;

    std::function<void()> refresh;
    std::function<void()> installHelper;
    std::function<void()> cancelInstall;
    std::function<void()> requestHelperRemoval;
    std::function<void()> cancelHelperRemoval;
    std::function<void()> confirmHelperRemoval;
    std::function<void(bool on, KeepAwakeMode mode)> setKeepAwake;
    std::function<void(bool on)> setWiFiLowLatency;
    std::function<void()> clearWifiNotice;
    std::function<void(DesktopFanMode mode, bool endAfterCooling)> setFan;
    std::function<void(DesktopBatteryMode mode)> setBattery;
    // Puts everything back; the sheet does not wait for the answer.
    std::function<void()> turnEverythingOff;

    [[nodiscard]] static DesktopToolsSheetModel of(DesktopToolsController &controller);
};

} // namespace quarnvel
