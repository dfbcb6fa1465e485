#pragma once

#include "foundation/RecoveryMove.h"
#include "platform/TrashLocation.h"

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

struct CleanRemovalPlan;

// The separator of the numbered names an item takes when its own is taken in the Trash.
inline constexpr std::string_view cleanTrashSeparator = ".";

// What Recover hears of a removal into the Trash: each item's Trash path before the first
// move, and each name a move is about to claim (an error, the sentence to show, leaves the
// item where it is).
struct CleanTrashRecord {
    std::vector<RecoveryMove> planned;
    std::function<std::expected<void, std::string>(const RecoveryMove &)> announce;
};

// The Trash path each item the plan moves to the Trash takes first, as its move picks it
// now (plannedTrashPaths), with its reviewed size; nothing for an item not found.
[[nodiscard]] std::vector<RecoveryMove> cleanPlannedTrashMoves(
    const CleanRemovalPlan &plan, const TrashLocation &trash, std::stop_token stop = {});

} // namespace quarnvel
