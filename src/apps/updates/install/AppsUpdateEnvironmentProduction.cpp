#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/install/AppsUpdateHTTP.h"
#include "apps/updates/install/AppsUpdateProcess.h"

namespace quarnvel {

// Defined here rather than beside the type: the live world is the installer's loader and
// launcher, which build on the checking library.
AppsUpdateEnvironment AppsUpdateEnvironment::production()
{
    AppsUpdateEnvironment environment;
    environment.systemVersion = versionText(runningSystemVersion);
    environment.fetch = [](const AppsUpdateURL &url, std::int64_t maximumBytes, std::stop_token stop) {
        return AppsUpdateHTTP::fetch(url, maximumBytes, stop);
    };
    environment.run
        = [](const AppsUpdateCommand &command, std::stop_token stop) -> AppsUpdateResult<AppsUpdateCommandResult> {
        // Read when a command runs, so a home or temporary folder made later is found.
        auto policy = AppsUpdateProcessPolicy::production();
        if (!policy)
            return std::unexpected(policy.error());
        return AppsUpdateProcess::run(command, *policy, stop);
    };
    return environment;
}

} // namespace quarnvel
