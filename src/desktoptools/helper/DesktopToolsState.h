#pragma once

#include "desktoptools/helper/DesktopSMCValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// One value of one setting the helper changes.
struct DesktopToolsState {
    enum class Kind { sleepDisabled, awdlUp, smc };

    Kind kind = Kind::smc;
    std::optional<std::int64_t> integer; // 0 or 1 for sleep and awdl0
    std::optional<DesktopSMCValue> smc; // the raw key value for an SMC control

    [[nodiscard]] static DesktopToolsState ofSMC(DesktopSMCValue value) { return {Kind::smc, std::nullopt, std::move(value)}; }

    // Names the setting whatever its value: "sleepDisabled", "awdlUp" or "smc:" and the key.
    [[nodiscard]] std::string identity() const;
    [[nodiscard]] bool isValid() const;

    bool operator==(const DesktopToolsState &) const = default;
};

[[nodiscard]] std::string_view toString(DesktopToolsState::Kind kind);
// Exactly one of the texts, letter case included.
[[nodiscard]] std::optional<DesktopToolsState::Kind> desktopToolsStateKindFromString(std::string_view text);

// One setting a lease changes: the value before, the value kept in force, and its writes.
struct DesktopToolsEffect {
    DesktopToolsState previous;
    DesktopToolsState applied;
    std::optional<DesktopToolsState> earlierApplied;
    std::optional<DesktopToolsState> lastWrite;
    std::optional<DesktopToolsState> unconfirmedWrite;
    std::optional<DesktopToolsState> observedWrite;

    // Both values name one setting, and every value written or in flight is one the
    // lease owns, so restoring can never leave a foreign value behind.
    [[nodiscard]] bool isValid() const;

    bool operator==(const DesktopToolsEffect &) const = default;
};

} // namespace quarnvel
