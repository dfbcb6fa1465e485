#pragma once

#include "clean/engine/CleanKinds.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// One progress report of a running scan.
struct CleanScanProgress {
    std::optional<CleanCategory> category;
    std::string currentPath; // or "System Data" while that side runs
    std::int64_t visitedEntries = 0;
    std::int64_t allocatedBytes = 0; // display sizes of the items found so far
    std::int64_t completedItems = 0;

    bool operator==(const CleanScanProgress &) const = default;
};

} // namespace quarnvel
