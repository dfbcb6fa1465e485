#pragma once

#include "desktoptools/helper/DesktopSMCClient.h"
#include "desktoptools/helper/DesktopToolsAction.h"
#include "desktoptools/helper/DesktopToolsHardwareInspector.h"
#include "desktoptools/helper/DesktopToolsStateAccessing.h"

#include <functional>
#include <vector>

namespace quarnvel {

struct DesktopToolsLayout;

// What a start action's lease will hold: every setting it touches, the value read now and
// the value to keep in force. Reads only; refuses when another controller holds a fan.
struct DesktopToolsLeasePlanner {
    struct Hardware {
        std::function<DesktopToolsResult<DesktopSMCClient>()> openSMC;
        std::function<DesktopToolsHardwareInspector::PowerReading()> power;
        [[nodiscard]] static Hardware forLayout(const DesktopToolsLayout &layout);
    };

    [[nodiscard]] static DesktopToolsResult<std::vector<DesktopToolsEffect>> effects(
        DesktopToolsAction action, const DesktopToolsStateAccessing &backend, const Hardware &hardware);
};

} // namespace quarnvel
