#pragma once

#include "optimize/engine/OptimizeUserError.h"

#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// One mounted volume of a disk image, as the disk-image tool lists it.
struct OptimizeDiskImage {
    std::string imagePath;
    std::string device; // empty when the tool gives none
    std::vector<std::string> mountPoints; // exactly one, on an external volume
    bool readOnly = false; // false when the tool does not say
    bool encrypted = false;

    bool operator==(const OptimizeDiskImage &) const = default;
};

// The tool's property-list inventory; an image without what is needed contributes nothing.
[[nodiscard]] OptimizeUserResult<std::vector<OptimizeDiskImage>> parseDiskImageInventory(std::string_view data);

} // namespace quarnvel
