#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "foundation/Date.h"
#include "platform/HomeLayout.h"

#include <string>

namespace quarnvel {

// Where a finished Apps removal is recorded: the recovery journal, so that Recover lists the
// trashed objects under "Apps" and can put them back, and the activity history.
struct AppsRemovalRecords {
    std::string recoveryJournal;
    std::string trash; // the prefix every recorded Trash path has
    std::string activityLog;

    // The application's own files in layout, and the Trash the removal of configuration uses.
    [[nodiscard]] static AppsRemovalRecords forLayout(const HomeLayout &layout, const AppsConfiguration &configuration);

    // Records the trashed receipts with their reviewed sizes; nothing when none was trashed.
    void write(const AppsRemovalResult &result, Date now) const;
};

} // namespace quarnvel
