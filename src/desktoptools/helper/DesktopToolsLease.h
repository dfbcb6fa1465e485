#pragma once

#include "desktoptools/helper/DesktopToolsAction.h"
#include "desktoptools/helper/DesktopToolsState.h"
#include "foundation/Uuid.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarnvel {

// The effects of one user action, with the client that asked and when they lapse.
struct DesktopToolsLease {
    static constexpr std::size_t maximumEffects = 26;

    Uuid id;
    std::uint32_t ownerUID = 0;
    std::int32_t clientPID = 0;
    // Process identity of the client: its start in boot ticks as microseconds since boot,
    // so a wall-clock step cannot make a living client look dead.
    std::uint64_t clientStartMicroseconds = 0;
    double expiresAt = 0; // seconds since 1970
    DesktopToolsAction action = DesktopToolsAction::inspect;
    std::vector<DesktopToolsEffect> effects; // in planner order
    bool restoring = false; // recovery restores a lease found with this set
    std::optional<double> coolSince;
    bool endAfterCooling = false;
    std::optional<int> writeTrackingVersion; // 1; absent in leases from before write tracking

    [[nodiscard]] bool isValid() const;

    bool operator==(const DesktopToolsLease &) const = default;

private:
    [[nodiscard]] bool validActionEffects() const;
};

} // namespace quarnvel
