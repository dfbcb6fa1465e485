#pragma once

#include "finders/engine/DuplicateFinder.h"
#include "finders/engine/OldFile.h"
#include "platform/HomeLayout.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

struct RawStat;

// When a file was last opened, or nothing when the system cannot tell.
using LastOpened = std::function<std::optional<Date>(const RawStat &stat)>;

// Walks the home folder once for installers left in the download folder and large files
// unused for a while, then adds the device backups. Changes nothing.
struct OldFileFinder {
    static constexpr std::int64_t progressInterval = 5000;

    std::string home;
    std::int64_t minimumLargeSize = 0;
    double unusedFor = 0; // seconds
    uid_t trashOwner = 0; // whose "/.Trash-<uid>" folders are passed over
    std::string homeTrash; // HomeLayout's home Trash, passed over; empty: the default below home
    std::vector<std::string> ownFolders; // HomeLayout's, the application's own, passed over
    double installerAge = 1'209'600; // 14 days
    std::int64_t minimumInstallerSize = 1'000'000;
    std::int64_t maximumFiles = 2'000'000;
    std::vector<std::string> systemScopes = DuplicateFinder::defaultSystemScopes();
    Date now = systemNow();
    LastOpened lastOpened = [](const RawStat &) { return std::nullopt; };
    // Where installers count; the desktop's download folder.
    std::string downloads;
    XdgHomes xdg; // where the home keeps the device backups and updates

    // Nothing when stopped. progress gets the number of regular files counted so far.
    [[nodiscard]] std::optional<OldFileScanResult> scan(
        const std::function<void(std::int64_t)> &progress, std::stop_token stop) const;
};

// The access time of a file, except on mounts that do not keep it (noatime in the given
// mount table, read once now).
[[nodiscard]] LastOpened accessTimeLastUsed(const std::string &mountTable);

} // namespace quarnvel
