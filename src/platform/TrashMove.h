#pragma once

#include "platform/SysError.h"
#include "platform/TrashLocation.h"

#include <string>

namespace quarnvel {

// Moves the entry name of parentFd into the Trash of its device by one rename, with the
// info file the desktop needs to list it and put it back at originalPath. A name taken in
// the Trash gets a number (" 2", " 3", …); nothing there is replaced.
[[nodiscard]] SysResult<void> moveToTrash(
    const TrashLocation &trash, int parentFd, const std::string &name, const std::string &originalPath);
// The same move, answering where the object now lies.
[[nodiscard]] SysResult<std::string> moveIntoTrash(
    const TrashLocation &trash, int parentFd, const std::string &name, const std::string &originalPath);

} // namespace quarnvel
