#pragma once

#include "platform/RawStat.h"
#include "platform/TrashLocation.h"

#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// One item of a batch about to move into the Trash.
struct TrashPlanItem {
    std::string originalPath; // its last name is the name it takes in the Trash
    std::optional<RawStat> object; // the item as it is now; none: nothing is planned for it
};

// The Trash path each item's move (renameIntoTrash with separator) takes first, as it picks
// it now: the first of its names neither taken in its Trash nor planned for an item before
// it, so no two alike. Nothing for an item whose Trash cannot be reached, nor for any once
// stop is requested.
[[nodiscard]] std::vector<std::optional<std::string>> plannedTrashPaths(const TrashLocation &location,
    const std::vector<TrashPlanItem> &items, std::string_view separator, std::stop_token stop = {});

} // namespace quarnvel
