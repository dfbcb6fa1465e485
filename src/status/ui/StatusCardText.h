#pragma once

#include "status/engine/StatusSnapshot.h"

#include <QString>

#include <optional>

namespace quarnvel {

struct StatusCardText {
    StatusCardText() = delete;

    // The battery card's status line; empty without a battery.
    [[nodiscard]] static QString battery(const std::optional<StatusBattery> &battery);
};

} // namespace quarnvel
