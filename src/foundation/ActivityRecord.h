#pragma once

#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <string>

namespace quarnvel {

// One completed cleanup of the activity history, or items of one put back from the Trash,
// which count against the cleanups.
struct ActivityRecord {
    Uuid id;
    Date date;
    std::string feature; // "Clean", "Apps", "Analyze", "Duplicates", "Old Files", "AI Tidy-Up"
    std::int64_t items = 0;
    std::int64_t bytes = 0; // never negative when written
    bool permanent = false;
    bool putBack = false;
    // Of items and bytes, the part deleted rather than moved, in a cleanup that did both.
    std::int64_t deletedItems = 0;
    std::int64_t deletedBytes = 0;

    bool operator==(const ActivityRecord &) const = default;
};

} // namespace quarnvel
