#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupItem.h"

#include <stop_token>

namespace quarnvel {

// Performs a reviewed plan that needs root: any system-domain change and the removal of a
// plist the account does not own.
class AppsStartupAdministrating {
public:
    virtual ~AppsStartupAdministrating() = default;

    [[nodiscard]] virtual AppsResult<AppsStartupActionResult> perform(
        const AppsStartupPlan &plan, const AppsStartupConfiguration &configuration, std::stop_token stop) = 0;
};

} // namespace quarnvel
