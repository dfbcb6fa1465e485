#pragma once

#include "platform/SysError.h"
#include "platform/TrashLocation.h"

#include <functional>
#include <string>
#include <string_view>

namespace quarnvel {

// The attempt-th name to try for name in a Trash: name itself, then name, separator and 2 …
// 99, then name, separator and a random suffix, so a free one is found however many exist.
[[nodiscard]] std::string trashCandidate(const std::string &name, unsigned attempt, std::string_view separator);
// Neither an item nor an info file has name in folder (a claim may still lose a race).
[[nodiscard]] bool trashNameLooksFree(const TrashFolder &folder, const std::string &name);

// Moves the entry name of parentFd into the Trash of its device by one rename, with the
// info file the desktop needs to list it and put it back at originalPath. A name taken in
// the Trash gets a number (" 2", " 3", …); nothing there is replaced.
[[nodiscard]] SysResult<void> moveToTrash(
    const TrashLocation &trash, int parentFd, const std::string &name, const std::string &originalPath);
// Told the Trash path a move is about to claim; an error leaves the object where it is.
using TrashAnnounce = std::function<SysResult<void>(const std::string &trashed)>;
// The same move, answering where the object now lies.
[[nodiscard]] SysResult<std::string> moveIntoTrash(const TrashLocation &trash, int parentFd, const std::string &name,
    const std::string &originalPath, const TrashAnnounce &announce = {});

} // namespace quarnvel
