#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupItem.h"
#include "foundation/Date.h"

#include <functional>
#include <stop_token>
#include <string>

namespace quarnvel {

// Where a confirmed removal books its plist for Recover: the recovery journal, under its own
// feature, so that Put Back returns the plist itself to its folder. The desktop's own
// Restore would bring back the private folder around it instead.
struct AppsStartupRecovery {
    static constexpr const char *feature = "Startup";
    using Execute = std::function<AppsResult<AppsStartupActionResult>(const AppsStartupPlan &, std::stop_token)>;

    std::string journal;
    std::string trash; // the prefix every recorded Trash path has
    Clock clock = systemNow;

    // The journal given, and the Trash the removals of configuration move to.
    [[nodiscard]] static AppsStartupRecovery forJournal(
        std::string journal, const AppsStartupConfiguration &configuration, Clock clock = systemNow);

    // Applies plan through execute as one batch for Recover: a removal's Trash path is
    // recorded before anything changes, and when that record cannot be written nothing
    // runs and the error says why. The plist is booked wherever the receipt says it rests in
    // the Trash, whether or not the change was confirmed.
    [[nodiscard]] AppsResult<AppsStartupActionResult> execute(
        const Execute &execute, const AppsStartupPlan &plan, std::stop_token stop = {}) const;
};

} // namespace quarnvel
