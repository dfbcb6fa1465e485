#pragma once

#include <QObject>

#include <functional>

namespace quarnvel {

// The fan modes the Status page offers.
enum class StatusFanMode { automatic, cool, max };

// What the Status page shows of the desktop tools.
struct StatusDesktopState {
    bool helperInstalled = false;
    bool busy = false; // a request runs: nothing more may be asked
    bool wifiLowLatency = false;
    StatusFanMode fanMode = StatusFanMode::automatic;
};

// The desktop tools as the Status page reaches them; the application wires them to the
// desktop tools' controller.
struct StatusDesktopControls {
    std::function<StatusDesktopState()> state;
    // Calls changed in context after every change of the state, while context lives.
    std::function<void(QObject *context, std::function<void()> changed)> watch;
    std::function<void()> refresh;
    std::function<void(bool on)> setWiFiLowLatency;
    // The mode ends by itself once the machine has cooled.
    std::function<void(StatusFanMode mode)> setFan;
};

} // namespace quarnvel
