#pragma once

#include "platform/UniqueFd.h"
#include "platform/fs/FileError.h"
#include "platform/fs/NoFollowFS.h"

#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// How absolute-path file access opens objects (close-on-exec is added by every open).
inline constexpr int pinnedDirectoryFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_DIRECTORY;
inline constexpr int pinnedFileFlags = O_RDONLY | O_NONBLOCK | O_NOFOLLOW;

// Told how many bytes a bounded read holds so far, after each chunk; tests change the file here.
using ReadObserver = std::function<void(std::int64_t bytesRead)>;

// Stateless descriptor-pinned access by absolute path, shared by the features that read
// applications' and tools' own files. Directories open read-only, non-blocking, no-follow,
// directory-only, the folders on their way only entered; files read-only, non-blocking, no-follow;
// a link anywhere on a path makes the open fail. Long calls check the stop token and then end with FileError::cancelled().
// A failure of the system names what failed in a whole sentence, its errno beside it.
struct AbsolutePathFS {
    AbsolutePathFS() = delete;

    // Absolute, no NUL, line feed or carriage return, no "." or ".." component.
    [[nodiscard]] static bool validAbsolute(std::string_view path);
    // Strictly below root, textually; nothing is standardized or resolved.
    [[nodiscard]] static bool isWithin(std::string_view path, std::string_view root);

    [[nodiscard]] static FileResult<UniqueFd> openDirectory(const std::string &path, std::stop_token stop = {});
    [[nodiscard]] static FileResult<ParentEntry> openParent(const std::string &path, std::stop_token stop = {});
    // The names of a directory (without "." and ".."), sorted by bytes; more than limit is refused.
    [[nodiscard]] static FileResult<std::vector<std::string>> names(
        int dirFd, std::int64_t limit, std::stop_token stop = {});
    // How openDirectory words a folder it could not open, and names a failed listing and a
    // directory over its limit, for walks that reach folders as they do.
    [[nodiscard]] static FileError openFailed(const std::string &path, int code);
    [[nodiscard]] static FileError listingFailed(int code);
    [[nodiscard]] static FileError entryLimitReached();
    // A small single-link regular file, its identity checked again after reading.
    [[nodiscard]] static FileResult<std::string> readData(const std::string &path, std::int64_t maximumBytes,
        std::optional<std::uint32_t> uid, std::stop_token stop = {}, const ReadObserver &observer = {});
};

} // namespace quarnvel
