#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolError.h"
#include "aitools/engine/AIToolPlan.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"

#include <functional>
#include <stop_token>
#include <string>

namespace quarnvel {

// Where an AI Tidy-Up removal is recorded: the recovery journal, so that Recover lists the
// moved items and can put them back, and the activity history.
struct AIToolRemovalRecords {
    static constexpr const char *feature = "AI Tidy-Up";
    using Receipts = std::function<void(const AIToolReceipt &)>;
    using Execute = std::function<AIToolResult<AIToolRunResult>(const AIToolPlan &, const Receipts &, std::stop_token)>;

    std::string recoveryJournal;
    std::string trash; // the prefix every recorded Trash path has
    std::string activityLog;

    // The application's own files in layout, and the Trash the removal of configuration uses.
    [[nodiscard]] static AIToolRemovalRecords forLayout(
        const HomeLayout &layout, const AIToolConfiguration &configuration);

    // Carries out plan through execute as one batch for Recover: the Trash path of every item
    // that goes to the Trash is recorded before the first one moves, and when that record
    // cannot be written nothing runs and the error says why. The outcome and one activity
    // record (permanent only when nothing went to the Trash) are written once the run ends.
    [[nodiscard]] AIToolResult<AIToolRunResult> execute(const Execute &execute, const AIToolPlan &plan,
        const Receipts &progress, Clock clock, std::stop_token stop = {}) const;
};

} // namespace quarnvel
