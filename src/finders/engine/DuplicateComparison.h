#pragma once

#include "finders/engine/DuplicateFinder.h"
#include "finders/engine/DuplicateListing.h"

#include <string>
#include <vector>

namespace quarnvel {

struct ComparedDuplicates {
    std::vector<DuplicateGroup> groups;
    // Files that could not be opened to compare (descriptors ran out, access refused), in the
    // order the walks meet them; a file gone or changed since the listing is simply dropped.
    std::vector<std::string> unopened;
};

// Hashes the listed files on threads and returns the groups of identical files, files by path
// and groups by wasted bytes, then digest; the same whatever the number of threads. A file
// listed twice (a hard link, overlapping roots) takes part once, as the walks first meet it. Only files
// whose size another file shares are read, each opened below its folder. Nothing when stopped.
[[nodiscard]] std::optional<ComparedDuplicates> compareDuplicates(const DuplicateListing &listing,
    std::int64_t filesSeen, const DuplicateProgress &progress, std::stop_token stop, unsigned threads);

} // namespace quarnvel
