#pragma once

#include "finders/engine/DuplicateFinder.h"
#include "finders/engine/DuplicateListing.h"

#include <vector>

namespace quarnvel {

// Hashes the listed files on threads and returns the groups of identical files, files by path
// and groups by wasted bytes, then digest; the same whatever the number of threads. A file
// listed twice (a hard link, overlapping roots) takes part once, as first listed. Only files
// whose size another file shares are read, each opened below its folder. Nothing when stopped.
[[nodiscard]] std::optional<std::vector<DuplicateGroup>> compareDuplicates(const DuplicateListing &listing,
    std::int64_t filesSeen, const DuplicateProgress &progress, std::stop_token stop, unsigned threads);

} // namespace quarnvel
