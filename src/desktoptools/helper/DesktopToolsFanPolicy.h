#pragma once

#include "desktoptools/helper/DesktopToolsCapabilities.h"
#include "desktoptools/helper/DesktopToolsState.h"

#include <vector>

namespace quarnvel {

// The fan-target values of a boost, as a fraction of each fan's maximum speed. Pure. A
// boost starts no lower than the speed a fan runs at; a running boost is re-aimed no lower
// than its own target.
struct DesktopToolsFanPolicy {
    [[nodiscard]] static DesktopToolsResult<DesktopSMCValue> target(
        const DesktopSMCValue &value, const DesktopFanCapability &fan, double fraction);
    [[nodiscard]] static DesktopToolsResult<std::vector<DesktopToolsState>> adjustments(
        const std::vector<DesktopToolsEffect> &effects, const std::vector<DesktopFanCapability> &fans, double fraction);
};

} // namespace quarnvel
