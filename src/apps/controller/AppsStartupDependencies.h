#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupItem.h"
#include "apps/startup/AppsStartupRecovery.h"
#include "foundation/OptimizePrivilegePreparation.h"

#include <functional>
#include <stop_token>
#include <vector>

namespace quarnvel {

// Everything the startup controller does outside itself. Each call blocks and may run on
// any thread; the controller runs them off the main thread.
struct AppsStartupDependencies {
    std::function<AppsResult<AppsInventoryResult>(std::stop_token)> inventory;
    std::function<AppsResult<AppsStartupScanResult>(
        const std::vector<AppsApplication> &, const AppsStartup::Progress &, std::stop_token)>
        scan;
    std::function<AppsResult<AppsStartupPlan>(const AppsStartupItem &, AppsStartupAction)> plan;
    AppsStartupRecovery::Execute execute;
    std::function<OptimizePrivilegePreparation(std::stop_token)> authorize;
    std::function<void()> revoke; // empty: nothing to withdraw

    static constexpr const char *fixtureRefusal
        = "Fixture controllers require explicitly injected contained Startup dependencies.";
    static constexpr const char *readAsAccount
        = "Background items are read with your own rights, so no password is needed.";

    // The account's scan, which reads the background records as the account, and one
    // execution engine behind the administrator prompt; refusals for a fixture configuration.
    // Every closure not given refuses (revoke does nothing), so no call finds an empty one.
    [[nodiscard]] AppsStartupDependencies completed() &&;

    [[nodiscard]] static AppsStartupDependencies production(
        const AppsConfiguration &configuration, const AppsStartupConfiguration &startupConfiguration);
};

} // namespace quarnvel
