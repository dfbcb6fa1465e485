#pragma once

#include "finders/controller/RemovalRecords.h"
#include "finders/OldFileFinder.h"
#include "finders/OldFileRemoval.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

struct HomeLayout;

// What the Old Files controller takes from outside, so tests hand in their own engines,
// folders and clock.
struct OldFilesDependencies {
    std::string home;
    uid_t uid = 0;
    std::string homeTrash; // HomeLayout's, which scans pass over
    // Where installers count.
    std::string downloads;
    // One scan. Blocks; runs off the main thread; progress comes from that thread.
    std::function<std::optional<OldFileScanResult>(
        const OldFileFinder &, const std::function<void(std::int64_t)> &, std::stop_token)>
        scan;
    // Read at each scan: which mounts keep access times.
    std::string mountTable;
    OldFileRemoval::Mover trash;
    // The Trash path each file would take, for the record written before the first move;
    // without it each path is recorded as it is claimed.
    TrashPlan plan;
    std::string recoveryJournal;
    std::string activityLog;
    // The home Trash followed by "/": only moves below it are recorded for Recover.
    std::string trashPrefix;
    std::function<QString(std::int64_t)> formatBytes;
    Clock clock = systemNow;
    // The newest count is published at most this often.
    std::chrono::milliseconds progressInterval {66};

    // The real finder with access times where the mounts keep them, the account's Trash and
    // data folder.
    [[nodiscard]] static OldFilesDependencies production(const HomeLayout &layout);
};

} // namespace quarnvel
