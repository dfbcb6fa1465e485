#pragma once

#include "platform/NoFollowPath.h"
#include "platform/RawStat.h"

#include <functional>
#include <stop_token>
#include <string>

namespace quarnvel {

// A descriptor-relative walk below one folder: names come straight from getdents64 as bytes
// and are visited in the standard string order; no symbolic link is followed below the root,
// and each folder (device and inode) is entered once per walk. A root's listing that fails is
// reported through failed as well.
struct FileTreeWalk {
    enum class Step { next, prune, stop };

    // Asked before an entry is looked at; true passes the entry over without a stat.
    std::function<bool(const std::string &path)> excluded = [](const std::string &) { return false; };
    // Every entry that is not passed over, with its no-follow status; prune keeps the walk out
    // of a folder, stop ends the whole walk.
    std::function<Step(const std::string &path, const RawStat &stat)> visit;
    // A folder that could not be opened or listed; the walk goes on.
    std::function<void(const std::string &path)> failed = [](const std::string &) {};
    // Threads that open, list and look up the folders ahead of the walk; the walk and its
    // callbacks stay on the calling thread, in the same order, whatever the number.
    unsigned readAheadThreads = 0;

    // false when the root itself cannot be opened as a folder (a link in the root's own path
    // is followed, as a chosen folder may be reached through one).
    [[nodiscard]] bool run(const std::string &root, std::stop_token stop) const;
};

// The path with every symbolic link resolved, or the path unchanged when it cannot be.
[[nodiscard]] inline std::string resolvedPath(const std::string &path)
{
    return nofollow::canonicalPath(path);
}

} // namespace quarnvel
