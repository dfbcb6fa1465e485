#pragma once

#include "status/engine/StatusProcess.h"

#include <vector>

namespace quarnvel {

struct StatusProcessOrdering {
    // Stable; ties fall back to the leader's pid.
    [[nodiscard]] static std::vector<StatusProcessGroup> sorted(
        std::vector<StatusProcessGroup> groups, StatusProcessSort key, bool ascending);
};

} // namespace quarnvel
