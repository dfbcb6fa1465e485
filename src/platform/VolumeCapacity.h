#pragma once

#include "platform/SysError.h"

#include <cstdint>
#include <string>

namespace quarnvel {

// The size of the volume holding a path and the space an ordinary user may still fill.
struct VolumeCapacity {
    std::int64_t capacity = 0;
    std::int64_t free = 0;

    bool operator==(const VolumeCapacity &) const = default;
};

// statvfs: free counts only the blocks open to unprivileged users, not the root reserve.
[[nodiscard]] SysResult<VolumeCapacity> volumeCapacity(const std::string &path);
// The same for the volume holding an open descriptor (fstatvfs).
[[nodiscard]] SysResult<VolumeCapacity> volumeCapacity(int fd);

} // namespace quarnvel
