#include "aitools/controller/AIToolRemovalRecords.h"

#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "platform/TrashLocation.h"

#include <limits>

namespace quarnvel {

AIToolRemovalRecords AIToolRemovalRecords::forLayout(const HomeLayout &layout, const AIToolConfiguration &configuration)
{
    const TrashLocation location(configuration.trashFolder(), configuration.uid, "/proc/self/mountinfo");
    return {
        SupportFolder::recoveryJournal(layout), RecoveryJournal::trash(location), SupportFolder::activityLog(layout)};
}

std::shared_ptr<RecoveryRecorder> AIToolRemovalRecords::recorder(Clock clock) const
{
    return std::make_shared<RecoveryRecorder>(feature, recoveryJournal, trash, std::move(clock));
}

void AIToolRemovalRecords::receipt(RecoveryRecorder &recovery, const AIToolReceipt &receipt)
{
    if (receipt.status == AIToolReceiptStatus::movedToTrash && receipt.destination)
        recovery.add({receipt.source, *receipt.destination, receipt.bytes});
}

void AIToolRemovalRecords::finish(
    const std::vector<AIToolReceipt> &receipts, RecoveryRecorder &recovery, Date now) const
{
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    bool permanent = true;
    for (const AIToolReceipt &done : receipts) {
        receipt(recovery, done);
        if (!done.succeeded())
            continue;
        ++count;
        permanent = permanent && done.status == AIToolReceiptStatus::completed;
        if (__builtin_add_overflow(bytes, done.bytes, &bytes))
            bytes
                = done.bytes < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    if (count > 0)
        ActivityLog::append(feature, count, bytes, permanent, now, activityLog);
}

} // namespace quarnvel
