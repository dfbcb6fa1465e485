#pragma once

#include "aitools/engine/AIToolConfiguration.h"
#include "aitools/engine/AIToolPlan.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"

#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

class RecoveryRecorder;

// Where an AI Tidy-Up removal is recorded: the recovery journal, so that Recover lists the
// moved items and can put them back, and the activity history.
struct AIToolRemovalRecords {
    static constexpr const char *feature = "AI Tidy-Up";

    std::string recoveryJournal;
    std::string trash; // the prefix every recorded Trash path has
    std::string activityLog;

    // The application's own files in layout, and the Trash the removal of configuration uses.
    [[nodiscard]] static AIToolRemovalRecords forLayout(
        const HomeLayout &layout, const AIToolConfiguration &configuration);

    // Records one removal's moves for Recover as they are made, as one batch.
    [[nodiscard]] std::shared_ptr<RecoveryRecorder> recorder(Clock clock) const;
    static void receipt(RecoveryRecorder &recovery, const AIToolReceipt &receipt);
    // Any move not recorded yet, and one activity record when anything succeeded; it is
    // permanent only when nothing went to the Trash.
    void finish(const std::vector<AIToolReceipt> &receipts, RecoveryRecorder &recovery, Date now) const;
};

} // namespace quarnvel
