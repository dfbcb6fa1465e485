#pragma once

#include "platform/SysError.h"

#include <string>

namespace quarnvel {

// Copies the folder name in fromDirFd to a new folder newName in toDirFd: regular files
// with their modes, subfolders, symbolic links as links. The target is created
// exclusively; nothing is followed or overwritten. On failure the partial copy stays.
[[nodiscard]] SysResult<void> copyTree(int fromDirFd, const std::string &name, int toDirFd, const std::string &newName);

} // namespace quarnvel
