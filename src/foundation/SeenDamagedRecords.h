#pragma once

#include "foundation/RecoveryJournal.h"

#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// The damaged records whose notice the user dismissed on the Recover sheet, by identity, in
// a file beside the journal ("Recovery.json.seen"), so that a dismissal outlives the process
// and a copy set aside later is told of again.
struct SeenDamagedRecords {
    SeenDamagedRecords() = delete;

    [[nodiscard]] static std::set<std::string> load(const std::string &journal);
    // Replaces what was stored: copies no longer kept need no remembering. False when the
    // file could not be written.
    [[nodiscard]] static bool store(const std::string &journal, const std::vector<DamagedRecords> &seen);
    // Those of damaged that were not dismissed.
    [[nodiscard]] static std::vector<DamagedRecords> unseen(
        std::vector<DamagedRecords> damaged, const std::set<std::string> &seen);
};

} // namespace quarnvel
