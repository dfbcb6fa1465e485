#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsRemoval.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"

#include <stop_token>
#include <string>

namespace quarnvel {

// Where an Apps removal is recorded: the recovery journal, so that Recover lists the
// trashed objects under "Apps" and can put them back, and the activity history.
struct AppsRemovalRecords {
    std::string recoveryJournal;
    std::string trash; // the prefix every recorded Trash path has
    std::string activityLog;

    // The application's own files in layout, and the Trash the removal of configuration uses.
    [[nodiscard]] static AppsRemovalRecords forLayout(const HomeLayout &layout, const AppsConfiguration &configuration);

    // Carries out plan with removal as one batch for Recover: every entry's Trash path is
    // recorded before the first move, and when that record cannot be written nothing moves
    // and the error says why. The outcome and the activity are written once the run ends, so
    // a run cut short (a kill, a full disk) still leaves Recover matching the Trash.
    // progress sees each receipt as it comes.
    [[nodiscard]] AppsResult<AppsRemovalResult> remove(AppsRemoval &removal, const AppsRemovalPlan &plan, Clock clock,
        std::stop_token stop = {}, const AppsRemoval::ReceiptHandler &progress = {}) const;
};

} // namespace quarnvel
