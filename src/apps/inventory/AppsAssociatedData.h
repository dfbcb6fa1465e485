#pragma once

#include "apps/inventory/AppsAssociatedItem.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsInventory.h"

#include <stop_token>

namespace quarnvel {

// Collects, measures and classifies the related data of one application of a reviewed
// inventory, found only at paths built from its exact bundle identifier. Blocks its thread.
struct AppsAssociatedData {
    AppsConfiguration configuration;

    [[nodiscard]] AppsResult<AppsAssociatedResult> scan(const AppsApplication &app,
        const AppsInventoryResult &inventory, const AppsProgress &progress = {}, std::stop_token stop = {}) const
    {
        return collect(app, inventory, configuration, progress, std::move(stop));
    }

    [[nodiscard]] static AppsResult<AppsAssociatedResult> collect(const AppsApplication &app,
        const AppsInventoryResult &inventory, const AppsConfiguration &configuration, const AppsProgress &progress,
        std::stop_token stop);
};

} // namespace quarnvel
