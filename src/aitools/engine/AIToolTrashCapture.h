#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolPlan.h"
#include "foundation/RecoveryJournal.h"

#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// Moves one reviewed item, under its own name and by one exclusive rename, into a new private
// folder of the user's Trash on its own volume, then proves that what arrived is what was
// reviewed, or puts it back. The only thing it ever deletes is its own empty folder.
struct AIToolTrashCapture {
    AIToolTrashCapture() = delete;

    // Tests only: runs right after the rename with the item's place in the Trash.
    using AfterCapture = std::function<AIToolResult<void>(const std::string &destination)>;

    static constexpr std::string_view folderPrefix = "Quarnvel-AI-";

    // The private folder item goes into, fixed by plan so that Recover hears of every item's
    // Trash path before anything moves.
    [[nodiscard]] static std::string folderName(const AIToolPlan &plan, const AIToolItem &item);
    // Where each item of plan that goes to the Trash will be, below trash (the Trash's files
    // folder followed by "/"), with its reviewed size.
    [[nodiscard]] static std::vector<RecoveryMove> plannedMoves(const AIToolPlan &plan, const std::string &trash);

    // folder is the name of the private folder to make, prefix included. A failure before the
    // rename is an error and the item stayed where it was; from the rename on the outcome is a
    // receipt saying where the item is.
    [[nodiscard]] static AIToolResult<AIToolReceipt> moveToTrash(const AIToolItem &item, const std::string &folder,
        const AIToolConfiguration &configuration, const AfterCapture &afterCapture = {}, std::stop_token stop = {});
};

} // namespace quarnvel
