#pragma once

#include "apps/updates/install/AppsUpdateLoaderConfiguration.h"
#include "apps/updates/install/AppsUpdateProcessPolicy.h"

namespace quarnvel {

// What a direct install reaches outside the process: the download transport and the
// launcher's rules (which also name the user's temporary folder).
struct AppsUpdateInstallSystem {
    AppsUpdateLoaderConfiguration loader;
    AppsUpdateProcessPolicy policy;

    [[nodiscard]] static AppsUpdateResult<AppsUpdateInstallSystem> production()
    {
        auto policy = AppsUpdateProcessPolicy::production();
        if (!policy)
            return std::unexpected(policy.error());
        return AppsUpdateInstallSystem {AppsUpdateLoaderConfiguration::production(), std::move(*policy)};
    }
};

} // namespace quarnvel
