#pragma once

#include "platform/SysError.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quarnvel {

// One line of a mountinfo table: the mount id (the one statx reports) and where it is mounted.
struct MountEntry {
    std::uint64_t mountId = 0;
    std::string mountPoint; // escapes decoded
    std::string fileSystemType;

    bool operator==(const MountEntry &) const = default;
};

// Reads a mountinfo table (/proc/self/mountinfo in production; tests pass their own file).
// Malformed lines are skipped.
[[nodiscard]] SysResult<std::vector<MountEntry>> readMountTable(const std::string &path);

inline constexpr const char *productionMountTable = "/proc/self/mountinfo";

} // namespace quarnvel
