#pragma once

#include "finders/engine/DuplicateGroup.h"

#include <vector>

namespace quarnvel {

struct DuplicateScanResult {
    std::vector<std::string> roots;
    std::vector<DuplicateGroup> groups;
    std::int64_t filesChecked = 0;
    std::vector<std::string> skipped; // paths not walked, in the order met
    std::vector<std::string> unread; // files that could not be opened to compare, in walk order
    bool complete = true; // false when the listing stopped at the file cap
    Date scannedAt;

    // Bytes held by every copy beyond the first of each group.
    [[nodiscard]] std::int64_t reclaimableBytes() const;

    bool operator==(const DuplicateScanResult &) const = default;
};

} // namespace quarnvel
