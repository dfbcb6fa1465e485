#pragma once

#include "platform/RawStat.h"

#include <cstdint>
#include <string>

namespace quarnvel {

// One pinned folder on the way to an object that is to be changed, as it was when pinned:
// a move, a replacement or a change of permissions or owner breaks equality.
struct FolderIdentity {
    std::string path; // absolute; "/" for the file-system root
    std::uint64_t device = 0;
    std::uint64_t mountId = 0;
    std::uint64_t inode = 0;
    std::uint32_t mode = 0;
    std::uint32_t uid = 0;
    std::uint32_t gid = 0;

    [[nodiscard]] static FolderIdentity fromStat(std::string path, const RawStat &stat)
    {
        return {std::move(path), stat.device, stat.mountId, stat.inode, stat.mode, stat.owner, stat.group};
    }

    bool operator==(const FolderIdentity &) const = default;
};

} // namespace quarnvel
