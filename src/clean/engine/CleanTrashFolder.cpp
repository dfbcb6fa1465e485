/*
 * Names the private Trash folder of each planned item and lists the moves a plan in Trash mode
 * intends, leaving out items that will not be moved.
 */
#include "clean/engine/CleanTrashFolder.h"

#include "clean/engine/CleanRemovalPlan.h"
#include "foundation/PrivateTrashFolder.h"
#include "platform/PathText.h"

namespace quarnvel {

std::string cleanTrashFolderName(const Uuid &plan, const std::string &itemID)
{
    return privateTrashFolderName("Quarnvel-Clean-", plan, itemID);
}

std::vector<RecoveryMove> cleanPlannedTrashMoves(const CleanRemovalPlan &plan, const std::string &trash)
{
    std::vector<RecoveryMove> moves;
    if (plan.cacheRemovalMode != CacheRemovalMode::trash)
        return moves;
    for (const CleanItem &item : plan.items) {
        const std::string path = path::standardized(item.url);
        const auto slash = path.rfind('/');
        if (item.emptyInPlace || item.category == CleanCategory::systemData || slash == std::string::npos)
            continue;
        // The tail keeps its slash: "/home/u/.cache/app" adds "/app" after the folder name.
        // Nothing is put between `trash` and that name, so `trash` must end in "/".
        moves.push_back(
            {path, trash + cleanTrashFolderName(plan.id, item.id) + path.substr(slash), item.displayBytes()});
    }
    return moves;
}

} // namespace quarnvel
