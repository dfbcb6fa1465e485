#pragma once

#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/install/AppsUpdateLoaderConfiguration.h"
#include "apps/updates/install/AppsUpdateProcessPolicy.h"

#include <functional>

namespace quarnvel {

// Made afresh for each command, so a home or temporary folder made later is found.
using AppsUpdatePolicySource = std::function<AppsUpdateResult<AppsUpdateProcessPolicy>()>;

// The live loader and launcher behind the environment's fetch and run. production() passes
// the production limits and policy; tests pass their loopback transport and a fake brew's prefix.
[[nodiscard]] AppsUpdateEnvironment liveUpdateEnvironment(
    AppsUpdateLoaderConfiguration loader, AppsUpdatePolicySource policy);

} // namespace quarnvel
