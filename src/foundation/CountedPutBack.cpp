#include "foundation/CountedPutBack.h"

#include "foundation/ActivityLog.h"

#include <algorithm>
#include <limits>

namespace quarnvel {

PutBackBatchResult putBackCounted(const RecoveryBatch &batch, const std::string &journal,
    const TrashLocation &location, const std::string &activityLog, Date now, const PutBackObserver &observe)
{
    const Uuid record = Uuid::random();
    std::int64_t items = 0;
    std::int64_t bytes = 0;
    return RecoveryJournal::putBack(batch, journal, location, [&](const RecoveryEntry &entry, PutBackStep step) {
        if (step == PutBackStep::moved) {
            ++items;
            if (__builtin_add_overflow(bytes, std::max<std::int64_t>(entry.bytes.value_or(0), 0), &bytes))
                bytes = std::numeric_limits<std::int64_t>::max();
            ActivityLog::recordPutBack(record, entry.feature, items, bytes, now, activityLog);
        }
        if (observe)
            observe(entry, step);
    });
}

} // namespace quarnvel
