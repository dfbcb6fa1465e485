#pragma once

#include "platform/SysError.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"

#include <ctime>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// How an item is named in the Trash: the Trash path Recover was told of before the change,
// and who hears each other name right before the move claims it.
struct AppsTrashClaim {
    std::string planned; // a Trash path, or empty
    TrashRecordAnnounce announce;
};

// Moves the entry name of parentFd, the item at original, itself into folder of trash by one
// rename that replaces nothing, listed at original (renameIntoTrash with separator "."):
// under the planned name while it is free, else the next; answers the name taken. An
// announcement that failed ends the move with its sentence kept in unrecorded; beforeRename,
// when given, runs once the name is claimed, and its refusal gives the claim up.
[[nodiscard]] SysResult<std::string> trashUnderOwnName(const TrashLocation &trash, const TrashFolder &folder,
    int parentFd, const std::string &name, const std::string &original, std::time_t deletedAt,
    const AppsTrashClaim &claim, std::optional<std::string> &unrecorded, std::stop_token stop,
    std::function<SysResult<void>()> beforeRename = {});

} // namespace quarnvel
