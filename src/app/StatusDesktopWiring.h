/*
 * Adapts the desktop tools' controller to the set of callbacks the Status controls take, so
 * neither side needs the other's types. Reads build a fresh StatusDesktopState from the controller
 * on each call, and commands go straight to it. The callbacks hold the controller by reference and
 * keep no state of their own.
 */
#pragma once

#include "desktoptools/controller/DesktopToolsController.h"
#include "status/ui/StatusDesktopControls.h"

namespace quarnvel {

// The Status page's fan pills and low-latency button, wired to the desktop tools' controller,
// which must outlive the page.
[[nodiscard]] inline StatusDesktopControls statusDesktopControls(DesktopToolsController &desktop)
{
    // Captured by copy below, since this local is gone when the callbacks run. A value that is
    // neither cool nor max becomes automatic.
    const auto fanMode = [](DesktopFanMode mode) {
        switch (mode) {
        case DesktopFanMode::cool:
            return StatusFanMode::cool;
        case DesktopFanMode::max:
            return StatusFanMode::max;
        case DesktopFanMode::automatic:
            break;
        }
        return StatusFanMode::automatic;
    };
    return StatusDesktopControls {
        .state =
            [&desktop, fanMode] {
                const DesktopToolsControllerState &state = desktop.state();
                return StatusDesktopState {.helperInstalled = state.helperInstalled,
                    .busy = desktop.busy(),
                    .wifiLowLatency = state.wifiLowLatency,
                    .fanMode = fanMode(state.fanMode)};
            },
        .watch =
            [&desktop](QObject *context, std::function<void()> changed) {
                // The connection is tied to context, so it ends when that object is destroyed and
                // changed is not called afterwards.
                QObject::connect(&desktop, &DesktopToolsController::changed, context, std::move(changed));
            },
        .refresh = [&desktop] { desktop.refresh(); },
        .setWiFiLowLatency = [&desktop](bool on) { desktop.setWiFiLowLatency(on); },
        .setFan =
            [&desktop](StatusFanMode mode) {
                const DesktopFanMode wanted = mode == StatusFanMode::cool ? DesktopFanMode::cool
                    : mode == StatusFanMode::max                         ? DesktopFanMode::max
                                                                         : DesktopFanMode::automatic;
                desktop.setFan(wanted, true);
            },
    };
}

} // namespace quarnvel
