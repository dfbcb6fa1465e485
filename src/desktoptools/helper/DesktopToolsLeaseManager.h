#pragma once

#include "desktoptools/helper/DesktopToolsLease.h"

#include <cstddef>
#include <vector>

namespace quarnvel {

// Applies, adjusts and restores leases. Only the two orders are here so far.
struct DesktopToolsLeaseManager {
    // The effects in the order they are written: for a fan lease the test switch first,
    // then each fan's mode before its target, lowest fan first; else as stored.
    [[nodiscard]] static std::vector<DesktopToolsEffect> activationEffects(const DesktopToolsLease &lease);
    // Positions into effects in the order they are put back: for a fan lease the highest
    // fan first, mode before target, the test switch last; else as stored (never reversed).
    [[nodiscard]] static std::vector<std::size_t> restorationOrder(const DesktopToolsLease &lease);
};

} // namespace quarnvel
