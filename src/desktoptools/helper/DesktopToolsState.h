#pragma once

#include "desktoptools/helper/DesktopSMCValue.h"

#include <cstdint>
#include <optional>

namespace quarnvel {

// One value of one setting the helper changes.
struct DesktopToolsState {
    enum class Kind { sleepDisabled, awdlUp, smc };

    Kind kind = Kind::smc;
    std::optional<std::int64_t> integer; // 0 or 1 for sleep and awdl0
    std::optional<DesktopSMCValue> smc; // the raw key value for an SMC control

    [[nodiscard]] static DesktopToolsState ofSMC(DesktopSMCValue value) { return {Kind::smc, std::nullopt, std::move(value)}; }

    bool operator==(const DesktopToolsState &) const = default;
};

// One setting a lease changes: the value before, the value kept in force, and its writes.
struct DesktopToolsEffect {
    DesktopToolsState previous;
    DesktopToolsState applied;
    std::optional<DesktopToolsState> earlierApplied;
    std::optional<DesktopToolsState> lastWrite;
    std::optional<DesktopToolsState> unconfirmedWrite;
    std::optional<DesktopToolsState> observedWrite;

    bool operator==(const DesktopToolsEffect &) const = default;
};

} // namespace quarnvel
