#pragma once

#include "finders/engine/DuplicateRemoval.h"

#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

class RecoveryRecorder;

// Recover hears of a finder's removal as one batch: planRecovery() records every file's
// origin and Trash path before the first move, recordedMove() announces a path the plan
// lacks before it is claimed and adds what went to the Trash; the recorder's outcome
// follows when it finishes.
using TrashPlan
    = std::function<std::vector<std::optional<std::string>>(const std::vector<DuplicateFile> &, std::stop_token)>;
// The Trash path planned for each file, by its path, or the reason every file stays: the
// record could not be written.
[[nodiscard]] std::expected<std::map<std::string, std::string>, std::string> planRecovery(RecoveryRecorder &recovery,
    const std::vector<DuplicateFile> &files, const TrashPlan &plan, std::stop_token stop = {});
[[nodiscard]] DuplicateRemoval::TrashResult recordedMove(RecoveryRecorder &recovery, const DuplicateFile &file,
    const std::function<DuplicateRemoval::TrashResult(const DuplicateRemoval::Announce &)> &move);

// The alert text for the items a removal left in place and for the moved ones Recover does
// not list yet, or nothing when there are neither.
[[nodiscard]] std::optional<std::string> removalAlertText(
    const std::vector<std::string> &keptLines, const std::vector<std::string> &notInRecover);

} // namespace quarnvel
