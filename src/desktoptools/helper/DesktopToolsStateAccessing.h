#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsState.h"

namespace quarnvel {

// How the lease planner and manager read and write the machine's settings.
class DesktopToolsStateAccessing {
public:
    virtual ~DesktopToolsStateAccessing() = default;

    // The current value of the setting the state names (its kind, and for smc its key).
    [[nodiscard]] virtual DesktopToolsResult<DesktopToolsState> read(const DesktopToolsState &state) const = 0;
    [[nodiscard]] virtual DesktopToolsResult<void> write(const DesktopToolsState &state) const = 0;
};

} // namespace quarnvel
