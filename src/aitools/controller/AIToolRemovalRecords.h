#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolPlan.h"
#include "aitools/engine/AIToolTrashCapture.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"
#include "platform/TrashLocation.h"

#include <functional>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// Where an AI Tidy-Up removal is recorded: the recovery journal, so that Recover lists the
// moved items and can put them back, and the activity history.
struct AIToolRemovalRecords {
    static constexpr const char *feature = "AI Tidy-Up";
    using Receipts = std::function<void(const AIToolReceipt &)>;
    using Execute = std::function<AIToolResult<AIToolRunResult>(
        const AIToolPlan &, const Receipts &, std::stop_token, const AIToolTrashCapture::Recording &)>;

    std::string recoveryJournal;
    std::string trash; // the prefix every recorded Trash path has
    std::string activityLog;
    std::optional<TrashLocation> location; // where the Trash names are planned; none: each is recorded as it is taken

    // The application's own files in layout, and the Trash the removal of configuration uses.
    [[nodiscard]] static AIToolRemovalRecords forLayout(
        const HomeLayout &layout, const AIToolConfiguration &configuration);

    // Carries out plan through execute as one batch for Recover: the Trash path planned for
    // every item that goes to the Trash is recorded before the first one moves, and each
    // path an item takes right before it takes it; when the first record cannot be written
    // nothing runs and the error says why. The outcome and one activity
    // record (permanent only when nothing went to the Trash) are written once the run ends.
    [[nodiscard]] AIToolResult<AIToolRunResult> execute(const Execute &execute, const AIToolPlan &plan,
        const Receipts &progress, Clock clock, std::stop_token stop = {}) const;
};

} // namespace quarnvel
