#include "apps/inventory/AppsRemovalPlan.h"

#include "foundation/PrivateTrashFolder.h"

#include <algorithm>

namespace quarnvel {

std::string AppsRemovalPlan::trashFolder(const AppsRemovalEntry &entry) const
{
    return privateTrashFolderName("Quarnvel-Apps-", id, entry.id);
}

std::int64_t AppsRemovalResult::trashedCount() const
{
    return std::count_if(receipts.begin(), receipts.end(),
        [](const AppsTrashReceipt &receipt) { return receipt.status == AppsTrashStatus::trashed; });
}

} // namespace quarnvel
