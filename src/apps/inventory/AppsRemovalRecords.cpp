#include "apps/inventory/AppsRemovalRecords.h"

#include "apps/inventory/AppsLocalTrashTransport.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"

#include <limits>

namespace quarnvel {

AppsRemovalRecords AppsRemovalRecords::forLayout(const HomeLayout &layout, const AppsConfiguration &configuration)
{
    return {SupportFolder::recoveryJournal(layout),
        RecoveryJournal::trash(AppsLocalTrashTransport::trashLocation(configuration)),
        SupportFolder::activityLog(layout)};
}

void AppsRemovalRecords::write(const AppsRemovalResult &result, Date now) const
{
    std::vector<RecoveryMove> moves;
    std::int64_t bytes = 0;
    for (const AppsTrashReceipt &receipt : result.receipts) {
        if (receipt.status != AppsTrashStatus::trashed || !receipt.destination)
            continue;
        moves.push_back({receipt.source, *receipt.destination, receipt.estimatedBytesMoved});
        if (__builtin_add_overflow(bytes, receipt.estimatedBytesMoved, &bytes))
            bytes = std::numeric_limits<std::int64_t>::max();
    }
    if (moves.empty())
        return;
    RecoveryJournal::record(moves, "Apps", recoveryJournal, trash, now);
    ActivityLog::append("Apps", static_cast<std::int64_t>(moves.size()), bytes, false, now, activityLog);
}

} // namespace quarnvel
