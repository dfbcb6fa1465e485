#include "apps/inventory/AppsRemovalPlan.h"

#include "foundation/PrivateTrashFolder.h"

#include <algorithm>

namespace quarnvel {

std::string AppsRemovalPlan::trashFolder(const AppsRemovalEntry &entry) const
{
    return privateTrashFolderName("Quarnvel-Apps-", id, entry.id);
}

namespace {

std::int64_t countOf(const std::vector<AppsTrashReceipt> &receipts, AppsTrashStatus status)
{
    return std::count_if(receipts.begin(), receipts.end(),
        [status](const AppsTrashReceipt &receipt) { return receipt.status == status; });
}

} // namespace

std::int64_t AppsRemovalResult::trashedCount() const
{
    return countOf(receipts, AppsTrashStatus::trashed);
}

std::int64_t AppsRemovalResult::uninstalledCount() const
{
    return countOf(receipts, AppsTrashStatus::uninstalled);
}

} // namespace quarnvel
