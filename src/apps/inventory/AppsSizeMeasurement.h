#pragma once

#include "apps/inventory/AppsEnums.h"

#include <cstdint>

namespace quarnvel {

// The size of one application or data item.
struct AppsSizeMeasurement {
    std::int64_t allocatedBytes = 0;
    std::int64_t logicalBytes = 0;
    std::int64_t fileCount = 0; // everything that is not a directory
    std::int64_t folderCount = 0; // directories, the item itself included
    AppsMeasurementState state = AppsMeasurementState::unavailable;

    bool operator==(const AppsSizeMeasurement &) const = default;
};

} // namespace quarnvel
