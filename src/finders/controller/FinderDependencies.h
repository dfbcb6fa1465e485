#pragma once

#include "finders/controller/RemovalRecords.h"
#include "foundation/Date.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

struct HomeLayout;
class TrashLocation;

// What every finder takes from outside besides its engine, so tests hand in their own
// folders, records and clock.
struct FinderDependencies {
    std::string home;
    uid_t uid = 0;
    std::string homeTrash; // HomeLayout's, which scans pass over
    std::vector<std::string> ownFolders; // HomeLayout's, which scans pass over too
    // The Trash path each file would take, for the record written before the first move;
    // without it each path is recorded as it is claimed.
    TrashPlan plan;
    std::string recoveryJournal;
    std::string activityLog;
    // The home Trash followed by "/": only moves below it are recorded for Recover. Looked up
    // at each removal, so a Trash mended since launch is recorded where it is now.
    std::function<std::string()> trashPrefix;
    std::function<QString(std::int64_t)> formatBytes;
    Clock clock = systemNow;
    // The newest scan progress is published at most this often.
    std::chrono::milliseconds progressInterval {66};

    // The account's folders, the given Trash and the account's data folder.
    [[nodiscard]] static FinderDependencies production(const HomeLayout &layout, const TrashLocation &trash);
};

} // namespace quarnvel
