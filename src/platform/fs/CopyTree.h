#pragma once

#include "platform/SysError.h"

#include <cstdint>
#include <limits>
#include <string>
#include <sys/types.h>

namespace quarnvel {

// Copies the folder name in fromDirFd to a new folder newName in toDirFd: regular files
// with their modes, subfolders, symbolic links as links. The target is created
// exclusively; nothing is followed or overwritten; devices, pipes and sockets are refused
// (EINVAL). On failure the partial copy stays.
struct CopyLimits {
    std::int64_t entries = std::numeric_limits<std::int64_t>::max(); // below the top folder; more: E2BIG
    int depth = 256; // folder levels below the top folder; deeper: ELOOP
    mode_t modes = 07777; // the mode bits a copied file or folder may keep
};
[[nodiscard]] SysResult<void> copyTree(
    int fromDirFd, const std::string &name, int toDirFd, const std::string &newName, CopyLimits limits = {});

} // namespace quarnvel
