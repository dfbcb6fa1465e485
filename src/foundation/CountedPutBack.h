#pragma once

#include "foundation/RecoveryJournal.h"

#include <string>

namespace quarnvel {

// A put back from Recover that Activity counts as one record, written once the batch is back;
// after a kill midway the next reading of the journal counts what came back. A batch holds
// the items of one feature.
[[nodiscard]] PutBackBatchResult putBackCounted(const RecoveryBatch &batch, const std::string &journal,
    const TrashLocation &location, const std::string &activityLog, Date now, const PutBackObserver &observe = {});

} // namespace quarnvel
