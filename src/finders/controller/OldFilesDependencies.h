#pragma once

#include "finders/controller/FinderDependencies.h"
#include "finders/engine/OldFileFinder.h"
#include "finders/engine/OldFileRemoval.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// What the Old Files controller takes from outside, so tests hand in their own engines,
// folders and clock.
struct OldFilesDependencies : FinderDependencies {
    // Where installers count.
    std::string downloads;
    XdgHomes xdg; // where the home keeps the device backups and updates
    // One scan. Blocks; runs off the main thread; progress comes from that thread.
    std::function<std::optional<OldFileScanResult>(
        const OldFileFinder &, const std::function<void(std::int64_t)> &, std::stop_token)>
        scan;
    // Read at each scan: which mounts keep access times.
    std::string mountTable;
    OldFileRemoval::Mover trash;

    // The real finder with access times where the mounts keep them, the account's Trash and
    // data folder.
    [[nodiscard]] static OldFilesDependencies production(const HomeLayout &layout);
};

} // namespace quarnvel
