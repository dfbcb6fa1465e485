/*
 * Fills in the options of one rename into the Trash and hands back renameIntoTrash's answer
 * unchanged, after wrapping the claim's announcement together with original and unrecorded so that
 * a failed announcement can leave its sentence with the caller.
 */
#include "apps/inventory/AppsTrashClaim.h"

namespace quarnvel {

SysResult<std::string> trashUnderOwnName(const TrashLocation &trash, const TrashFolder &folder, int parentFd,
    const std::string &name, const std::string &original, std::time_t deletedAt, const AppsTrashClaim &claim,
    std::optional<std::string> &unrecorded, std::stop_token stop, std::function<SysResult<void>()> beforeRename)
{
    return renameIntoTrash(trash, folder, parentFd, name,
        {.originalPath = original,
            .deletedAt = deletedAt,
            .separator = ".",
            .planned = claim.planned,
            .announce = announcing(claim.announce, original, unrecorded),
            .beforeRename = std::move(beforeRename),
            .stop = std::move(stop)});
}

} // namespace quarnvel
