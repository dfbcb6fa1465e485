#pragma once

#include "foundation/RecoveryJournal.h"
#include "foundation/Uuid.h"

#include <string>
#include <vector>

namespace quarnvel {

struct CleanRemovalPlan;

// The private Trash folder of one item of a plan: "Quarnvel-Clean-" and the identifier the plan
// and the item fix.
[[nodiscard]] std::string cleanTrashFolderName(const Uuid &plan, const std::string &itemID);

// Where each item the plan may move to the Trash will be, below trash (the Trash's files
// folder followed by "/"), with its reviewed size.
[[nodiscard]] std::vector<RecoveryMove> cleanPlannedTrashMoves(const CleanRemovalPlan &plan, const std::string &trash);

} // namespace quarnvel
