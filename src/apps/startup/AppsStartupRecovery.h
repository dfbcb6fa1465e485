#pragma once

#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupItem.h"
#include "foundation/Date.h"

#include <string>

namespace quarnvel {

// Where a confirmed removal books its plist for Recover: the recovery journal, under its own
// feature, so that Put Back returns the plist itself to its folder. The desktop's own
// Restore would bring back the private folder around it instead.
struct AppsStartupRecovery {
    static constexpr const char *feature = "Startup";

    std::string journal;
    std::string trash; // the prefix every recorded Trash path has
    Clock clock = systemNow;

    // The journal given, and the Trash the removals of configuration move to.
    [[nodiscard]] static AppsStartupRecovery forJournal(
        std::string journal, const AppsStartupConfiguration &configuration, Clock clock = systemNow);

    // Books the plist when the receipt says where in the Trash it rests, whether or not the
    // change was confirmed; false while the entry waits to be written.
    [[nodiscard]] bool record(const AppsStartupPlan &plan, const AppsStartupActionResult &receipt) const;
};

} // namespace quarnvel
