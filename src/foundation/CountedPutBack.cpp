/*
 * Puts a batch back through the recovery journal, handing it an activity count with a fresh random
 * id and the given time.
 */
#include "foundation/CountedPutBack.h"

namespace quarnvel {

PutBackBatchResult putBackCounted(const RecoveryBatch &batch, const std::string &journal,
    const TrashLocation &location, const std::string &activityLog, Date now, const PutBackObserver &observe)
{
    return RecoveryJournal::putBack(
        batch, journal, location, observe, ActivityCount {activityLog, Uuid::random(), now});
}

} // namespace quarnvel
