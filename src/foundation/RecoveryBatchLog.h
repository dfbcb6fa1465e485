#pragma once

#include "foundation/RecoveryEntry.h"

#include <string>
#include <vector>

#include <string_view>

namespace quarnvel {

// The names of the per-item folders features create inside the Trash begin with it.
inline constexpr std::string_view privateFolderPrefix = "Quarnvel-";

// The log of batches beside the recovery journal: one JSON object a line, an intent or an
// outcome, appended durably and folded into the journal by RecoveryJournal::current.
[[nodiscard]] std::string batchLog(const std::string &journal);

// Whether the text of a .trashinfo file records original as its item's place.
[[nodiscard]] bool infoNamesOriginal(std::string_view info, const std::string &original);

// Entries of moves already made, as intent and outcome lines of their batches.
[[nodiscard]] std::string settledLines(const std::vector<RecoveryEntry> &entries);

} // namespace quarnvel
