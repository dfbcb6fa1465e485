#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanRoot.h"
#include "clean/engine/CleanTreeFingerprint.h"
#include "platform/HomePlaces.h"
#include "platform/RawStat.h"
#include "platform/fs/FileRecord.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

// Finds the log files of a log location worth offering: old logs for removal and recent
// large ones to be emptied in place, within the entry and file caps.
struct CleanNativeLogs {
    CleanNativeLogs() = delete;

    struct Discovery {
        std::vector<FileRecord> records; // relative to the log location
        std::vector<CleanScanIssue> issues; // never with an error number
        std::int64_t examinedEntries = 0;
    };

    // entryLimit: what is left of the scan's total budget, when the caller has one.
    [[nodiscard]] static CleanResult<Discovery> discover(const CleanScanRoot &root,
        const CleanScanConfiguration &configuration, std::optional<std::int64_t> entryLimit,
        std::chrono::system_clock::time_point now, std::stop_token stop = {});

    // A path relative to a log location that names a log file; nothing hidden on the way.
    [[nodiscard]] static bool isLogPath(std::string_view relative);
    // Whether this log of the user's logs folder is emptied in place rather than removed.
    [[nodiscard]] static bool isRecentTruncation(const FileRecord &record, const CleanScanRoot &root,
        const std::string &home, std::chrono::system_clock::time_point now);
    [[nodiscard]] static bool isRecentTruncation(const FileRecord &record, const CleanScanRoot &root,
        const HomePlaces &places, std::chrono::system_clock::time_point now);
    // The user's logs folder: Library/Logs as named, one of the Linux log folders, or the
    // session's previous error log, which is a log location and its one log at once.
    [[nodiscard]] static bool isLogFolder(const std::string &path, const HomePlaces &places);
    [[nodiscard]] static bool isLogFile(const std::string &path, const HomePlaces &places);
    // Whether this process may empty the file in place: never as root, only the user's
    // own single-link writable regular file without immutable or append-only flags.
    [[nodiscard]] static bool permitsTruncationMetadata(const RawStat &stat);
    [[nodiscard]] static bool permitsTruncationMetadata(const RawStat &stat, uid_t realUser, uid_t effectiveUser);
};

struct CleanNativeAccounting {
    CleanNativeAccounting() = delete;

    enum class Sizes { logical, allocatedSingleLink };

    // The bytes shown for an item: logical sizes for log files, otherwise the allocated
    // sizes of single-link regular files. Saturates at the signed 64-bit range.
    [[nodiscard]] static std::int64_t displayBytes(const CleanTreeFingerprint &records, Sizes sizes);
};

} // namespace quarnvel
