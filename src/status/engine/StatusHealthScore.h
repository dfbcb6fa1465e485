/*
 * Declares the one function that turns CPU and memory readings, with disk and battery where
 * present, into a health value.
 */
#pragma once

#include "status/engine/StatusSnapshot.h"

#include <optional>

namespace quarnvel {

struct StatusHealthScore {
    [[nodiscard]] static StatusHealth evaluate(const StatusCPU &cpu, const StatusMemory &memory,
        const std::optional<StatusDisk> &disk, const std::optional<StatusBattery> &battery);
};

} // namespace quarnvel
