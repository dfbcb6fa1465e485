#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsRemovalPlan.h"

#include <stop_token>

namespace quarnvel {

// Moves one reviewed entry to the Trash. An error means nothing was moved.
class AppsTrashTransport {
public:
    virtual ~AppsTrashTransport() = default;
    [[nodiscard]] virtual AppsResult<AppsTrashReceipt> trash(const AppsTrashRequest &request, std::stop_token stop) = 0;
};

} // namespace quarnvel
