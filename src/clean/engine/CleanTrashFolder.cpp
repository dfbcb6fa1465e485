#include "clean/engine/CleanTrashFolder.h"

#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanRemovalPlan.h"
#include "foundation/Sha256.h"

#include <algorithm>

namespace quarnvel {

std::string cleanTrashFolderName(const Uuid &plan, const std::string &itemID)
{
    Sha256 digest;
    digest.update(std::string_view(reinterpret_cast<const char *>(plan.bytes.data()), plan.bytes.size()));
    digest.update(itemID);
    const Sha256::Digest bytes = digest.finish();
    Uuid folder;
    std::copy_n(bytes.begin(), folder.bytes.size(), folder.bytes.begin());
    folder.bytes[6] = static_cast<std::uint8_t>((folder.bytes[6] & 0x0F) | 0x80); // version 8: derived
    folder.bytes[8] = static_cast<std::uint8_t>((folder.bytes[8] & 0x3F) | 0x80);
    return "Quarnvel-Clean-" + folder.toString();
}

std::vector<RecoveryMove> cleanPlannedTrashMoves(const CleanRemovalPlan &plan, const std::string &trash)
{
    std::vector<RecoveryMove> moves;
    if (plan.cacheRemovalMode != CleanCacheRemovalMode::trash)
        return moves;
    for (const CleanItem &item : plan.items) {
        const std::string path = CleanFS::standardizedPath(item.url);
        const auto slash = path.rfind('/');
        if (item.emptyInPlace || item.category == CleanCategory::systemData || slash == std::string::npos)
            continue;
        moves.push_back(
            {path, trash + cleanTrashFolderName(plan.id, item.id) + path.substr(slash), item.displayBytes()});
    }
    return moves;
}

} // namespace quarnvel
