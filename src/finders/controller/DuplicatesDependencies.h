#pragma once

#include "finders/controller/RemovalRecords.h"
#include "finders/DuplicateFinder.h"
#include "finders/DuplicateRemoval.h"

#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

struct HomeLayout;

// What the Duplicates controller takes from outside, so tests hand in their own engines,
// folders, clock and dialog.
struct DuplicatesDependencies {
    // Called with the chosen folders, or with nothing when the choice was dismissed.
    using FolderChoice = std::function<void(std::optional<std::vector<std::string>>)>;

    std::string home;
    uid_t uid = 0;
    std::string homeTrash; // HomeLayout's, which scans pass over
    // One scan. Blocks; runs off the main thread; progress may come from any thread.
    std::function<std::optional<DuplicateScanResult>(
        const DuplicateFinder &, const DuplicateProgress &, std::stop_token)>
        scan;
    DuplicateRemoval::Mover trash;
    // The Trash path each file would take, for the record written before the first move;
    // without it each path is recorded as it is claimed.
    TrashPlan plan;
    std::string recoveryJournal;
    std::string activityLog;
    // The home Trash followed by "/": only moves below it are recorded for Recover.
    std::string trashPrefix;
    std::function<QString(std::int64_t)> formatBytes;
    // Lets the user choose folders without blocking; answers on the main thread.
    std::function<void(FolderChoice)> chooseFolders = [](FolderChoice done) { done(std::nullopt); };
    Clock clock = systemNow;
    // The newest scan progress is published at most this often.
    std::chrono::milliseconds progressInterval {66};

    // The real finder, the account's Trash and data folder, no folder dialog (the shell
    // passes its own).
    [[nodiscard]] static DuplicatesDependencies production(const HomeLayout &layout);
};

} // namespace quarnvel
