#pragma once

#include "platform/SysError.h"

#include <cstdint>
#include <string>

namespace quarnvel {

// The size of the volume holding a path and the space an ordinary user may still fill.
struct VolumeCapacity {
    std::int64_t capacity = 0;
    std::int64_t free = 0;
    std::int64_t reserved = 0; // free blocks only root may fill

    bool operator==(const VolumeCapacity &) const = default;
};

// statvfs: free counts only the blocks open to unprivileged users, not the root reserve.
[[nodiscard]] SysResult<VolumeCapacity> volumeCapacity(const std::string &path);
// The same for the volume holding an open descriptor (fstatvfs).
[[nodiscard]] SysResult<VolumeCapacity> volumeCapacity(int fd);

// df's rule: the root reserve is neither used nor available, so used is the size less the
// blocks free to root, never below 0, and the share used is used / (used + available).
[[nodiscard]] std::int64_t diskUsed(std::int64_t total, std::int64_t available, std::int64_t reserved);
[[nodiscard]] double diskUsedShare(std::int64_t used, std::int64_t available);
// The share still available, available / (used + available).
[[nodiscard]] double diskAvailableShare(std::int64_t used, std::int64_t available);
// The share used in whole percent, rounded up as df's "Use%" is.
[[nodiscard]] int diskUsedPercent(std::int64_t used, std::int64_t available);

} // namespace quarnvel
