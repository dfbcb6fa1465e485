#include "apps/inventory/AppsRemovalRecords.h"

#include "apps/inventory/AppsLocalTrashTransport.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"

#include <limits>

namespace quarnvel {

AppsRemovalRecords AppsRemovalRecords::forLayout(const HomeLayout &layout, const AppsConfiguration &configuration)
{
    return {SupportFolder::recoveryJournal(layout),
        RecoveryJournal::trash(AppsLocalTrashTransport::trashLocation(configuration)),
        SupportFolder::activityLog(layout)};
}

std::shared_ptr<RecoveryRecorder> AppsRemovalRecords::recorder(Clock clock) const
{
    return std::make_shared<RecoveryRecorder>("Apps", recoveryJournal, trash, std::move(clock));
}

void AppsRemovalRecords::receipt(RecoveryRecorder &recovery, const AppsTrashReceipt &receipt)
{
    if (receipt.status == AppsTrashStatus::trashed && receipt.destination)
        recovery.add({receipt.source, *receipt.destination, receipt.estimatedBytesMoved});
}

void AppsRemovalRecords::finish(AppsRemovalResult &result, RecoveryRecorder &recovery, Date now) const
{
    for (const AppsTrashReceipt &trashed : result.receipts)
        receipt(recovery, trashed);
    result.notInRecover = recovery.notInRecover();
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    for (const AppsTrashReceipt &receipt : result.receipts) {
        if (receipt.status != AppsTrashStatus::trashed || !receipt.destination)
            continue;
        ++count;
        if (__builtin_add_overflow(bytes, receipt.estimatedBytesMoved, &bytes))
            bytes = std::numeric_limits<std::int64_t>::max();
    }
    if (count > 0)
        ActivityLog::append("Apps", count, bytes, false, now, activityLog);
}

} // namespace quarnvel
