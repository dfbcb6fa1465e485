#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolPlan.h"
#include "foundation/RecoveryMove.h"
#include "platform/TrashLocation.h"
#include "platform/TrashMove.h"

#include <functional>
#include <map>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Moves one reviewed item by one exclusive rename into the user's Trash on its own volume,
// under its own name or the first free one after it and listed with its original path, then
// proves that what arrived is what was reviewed, or puts it back. It deletes nothing.
struct AIToolTrashCapture {
    AIToolTrashCapture() = delete;

    // Tests only: runs right after the rename with the item's place in the Trash.
    using AfterCapture = std::function<AIToolResult<void>(const std::string &destination)>;

    // How Recover hears of a batch's moves before they are made.
    struct Recording {
        std::map<std::string, std::string> planned; // the Trash path planned for each item, by its path
        TrashRecordAnnounce announce; // told each Trash path right before it is claimed
    };

    // Where each item of plan that goes to the Trash will be, with its reviewed size, as its
    // move picks the name now; nothing for an item whose Trash is not the home's.
    [[nodiscard]] static std::vector<RecoveryMove> plannedMoves(
        const AIToolPlan &plan, const TrashLocation &location, std::stop_token stop = {});

    // A failure before the rename is an error and the item stayed where it was; from the
    // rename on the outcome is a receipt saying where the item is.
    [[nodiscard]] static AIToolResult<AIToolReceipt> moveToTrash(const AIToolItem &item,
        const AIToolConfiguration &configuration, const Recording &recording = {},
        const AfterCapture &afterCapture = {}, std::stop_token stop = {});
};

} // namespace quarnvel
