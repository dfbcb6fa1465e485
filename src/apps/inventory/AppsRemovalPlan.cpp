#include "apps/inventory/AppsRemovalPlan.h"

#include <algorithm>

namespace quarnvel {

std::int64_t AppsRemovalResult::trashedCount() const
{
    return std::count_if(receipts.begin(), receipts.end(),
        [](const AppsTrashReceipt &receipt) { return receipt.status == AppsTrashStatus::trashed; });
}

} // namespace quarnvel
