#pragma once

#include "foundation/Date.h"
#include "foundation/RecoveryJournal.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// Records a finder's removal for Recover, and in the activity history when anything moved.
void recordRemoval(const std::vector<RecoveryMove> &moves, std::size_t movedCount, std::int64_t bytes,
    const std::string &feature, const std::string &recoveryJournal, const std::string &trashPrefix,
    const std::string &activityLog, Date now);

// The alert text for the items a removal left in place, or nothing when none stayed.
[[nodiscard]] std::optional<std::string> keptFilesText(const std::vector<std::string> &keptLines);

} // namespace quarnvel
