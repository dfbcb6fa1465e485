#pragma once

#include "finders/engine/DuplicateCopy.h"

#include <string>
#include <vector>

namespace quarnvel {

// Files with identical contents, sorted by path.
struct DuplicateGroup {
    std::string id; // the shared SHA-256 digest, lower-case hexadecimal
    std::int64_t size = 0;
    std::vector<DuplicateCopy> files;

    // The copy to keep: the best rank, then the earliest date, then the shortest path.
    // Only for a group with files.
    [[nodiscard]] const DuplicateCopy &suggestedKeep() const;
    // 0 is the best keeper: +2 inside a Downloads folder, +1 for a copy-like name.
    [[nodiscard]] static int rank(const DuplicateCopy &copy);

    bool operator==(const DuplicateGroup &) const = default;
};

} // namespace quarnvel
