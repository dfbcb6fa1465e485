#pragma once

#include "foundation/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// Records a finder's finished removal in the activity history when anything moved; its
// moves are recorded for Recover one by one as they are made (RecoveryRecorder).
void recordActivity(std::size_t movedCount, std::int64_t bytes, const std::string &feature,
    const std::string &activityLog, Date now);

// The alert text for the items a removal left in place and for the moved ones Recover does
// not list yet, or nothing when there are neither.
[[nodiscard]] std::optional<std::string> removalAlertText(
    const std::vector<std::string> &keptLines, const std::vector<std::string> &notInRecover);

} // namespace quarnvel
