#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanConfiguration.h"

#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Folders a task deletes for good through the Clean scanner and removal service: scanned
// first, removed only when every item was checked and may go.
struct OptimizeCacheRemoval {
    bool checked = true; // false: the scan had an issue or an item may not go; nothing was removed
    std::int64_t removedCount = 0;
    bool cancelled = false;
    bool complete = true; // every item was removed

    // One folder as a single item, never followed through a link.
    [[nodiscard]] static CleanScanRoot root(const std::string &url);
    [[nodiscard]] static CleanResult<OptimizeCacheRemoval> run(
        const std::string &home, std::vector<CleanScanRoot> roots, std::stop_token stop);
};

} // namespace quarnvel
