#pragma once

#include "foundation/RecoveryJournal.h"

#include <string>

namespace quarnvel {

// A put back from Recover that Activity hears of item by item, the moment each is back, as
// one record that grows with it: a kill midway leaves Activity counting what came back.
// A batch holds the items of one feature.
[[nodiscard]] PutBackBatchResult putBackCounted(const RecoveryBatch &batch, const std::string &journal,
    const TrashLocation &location, const std::string &activityLog, Date now, const PutBackObserver &observe = {});

} // namespace quarnvel
