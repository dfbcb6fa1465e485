#pragma once

#include "platform/SysError.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// A file that did not decode is moved aside in its own folder before anything replaces
// it, as "<name>.damaged-<UTC time>", so what it held can still be recovered by hand.
// Only the newest few such copies of one file are kept.
class DamagedFile {
public:
    static constexpr std::size_t keptCopies = 3;

    // Nothing is moved when the file is missing or empty.
    [[nodiscard]] static SysResult<void> setAside(const std::string &path, std::chrono::system_clock::time_point now);
    // The copies of the file set aside and still kept beside it, oldest first.
    [[nodiscard]] static std::vector<std::string> copies(const std::string &path);
    // What tells one damaged file from another, the same before and after it is set aside:
    // its device, inode, size and modification time. Nothing when it cannot be examined.
    [[nodiscard]] static std::optional<std::string> identity(const std::string &path);
    // Renames name within the open folder, never over an existing entry, whatever it holds;
    // the name it has now.
    [[nodiscard]] static SysResult<std::string> setAsideAt(
        int folderFd, const std::string &name, std::chrono::system_clock::time_point now);
};

} // namespace quarnvel
