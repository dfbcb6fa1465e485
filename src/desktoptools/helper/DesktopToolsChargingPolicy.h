#pragma once

#include "desktoptools/helper/DesktopToolsAction.h"
#include "desktoptools/helper/DesktopToolsState.h"

#include <optional>
#include <vector>

namespace quarnvel {

// How the helper holds and releases battery charging through the charging-control keys.
// Pure: it reads only through the function it is given and never writes.
struct DesktopToolsChargingPolicy {
    enum class Route {
        legacyPair, // "CH0B" and "CH0C" together
        chte, // "CHTE" alone
    };
    struct Snapshot {
        Route route = Route::chte;
        std::vector<DesktopSMCValue> values;
        bool operator==(const Snapshot &) const = default;
    };
    static constexpr int limitPercent = 80;
    static constexpr int keepHoldingFrom = 76;

    // Whether a charging value holds charging: nothing when its form is not recognised.
    [[nodiscard]] static std::optional<bool> held(const DesktopSMCValue &value);
    [[nodiscard]] static DesktopToolsResult<Snapshot> snapshot(const DesktopSMCKeyReader &read);
    [[nodiscard]] static DesktopToolsResult<std::vector<DesktopToolsEffect>> effects(
        const Snapshot &snapshot, DesktopToolsAction action, int percentage, std::optional<bool> onACPower);
    [[nodiscard]] static DesktopToolsResult<std::vector<DesktopToolsState>> adjustments(
        const std::vector<DesktopToolsEffect> &effects, bool limit, int percentage, std::optional<bool> onACPower);
    [[nodiscard]] static bool isValidLeaseEffects(const std::vector<DesktopToolsEffect> &effects);
};

} // namespace quarnvel
