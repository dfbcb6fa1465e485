#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/check/AppsUpdatePlan.h"

namespace quarnvel {

// Between the reviewed entries and what changes applications. Keeps no state.
struct AppsUpdateExecution {
    AppsConfiguration configuration;
    AppsUpdateEnvironment environment;

    // A plan for an available entry whose application on disk is still the one that was
    // checked; also the freshness proof run again just before anything changes. Reads only.
    [[nodiscard]] AppsUpdateResult<AppsUpdatePlan> plan(const AppsUpdateEntry &entry) const;
};

} // namespace quarnvel
