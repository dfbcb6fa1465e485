#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"

#include <memory>
#include <string>

namespace quarnvel {

class RecoveryRecorder;

// Where an Apps removal is recorded: the recovery journal, so that Recover lists the
// trashed objects under "Apps" and can put them back, and the activity history.
struct AppsRemovalRecords {
    std::string recoveryJournal;
    std::string trash; // the prefix every recorded Trash path has
    std::string activityLog;

    // The application's own files in layout, and the Trash the removal of configuration uses.
    [[nodiscard]] static AppsRemovalRecords forLayout(const HomeLayout &layout, const AppsConfiguration &configuration);

    // Records one removal's trashed receipts for Recover as they arrive, as one batch.
    [[nodiscard]] std::shared_ptr<RecoveryRecorder> recorder(Clock clock) const;
    static void receipt(RecoveryRecorder &recovery, const AppsTrashReceipt &receipt);
    // Any trashed receipt not recorded yet and the activity record of the finished removal;
    // result learns which trashed items Recover does not list yet.
    void finish(AppsRemovalResult &result, RecoveryRecorder &recovery, Date now) const;
};

} // namespace quarnvel
