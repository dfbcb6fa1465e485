/*
 * Builds the environment through which update checks and installs reach the network and start
 * processes. Loader settings are fixed once, at build time, while the process policy is asked for
 * again on each run. Both closures own what they use, so the environment stays valid after the
 * builder returns.
 */
#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/install/AppsUpdateEnvironmentLive.h"
#include "apps/updates/install/AppsUpdateHTTP.h"
#include "apps/updates/install/AppsUpdateProcess.h"

namespace quarnvel {

AppsUpdateEnvironment liveUpdateEnvironment(AppsUpdateLoaderConfiguration loader, AppsUpdatePolicySource policy)
{
    AppsUpdateEnvironment environment;
    environment.systemVersion = AppsUpdateEnvironment::versionText(runningSystemVersion);
    environment.fetch = [loader = std::move(loader)](const AppsUpdateURL &url, std::int64_t maximumBytes,
                            std::stop_token stop) { return AppsUpdateHTTP::fetch(url, maximumBytes, stop, loader); };
    environment.run = [policy = std::move(policy)](const AppsUpdateCommand &command,
                          std::stop_token stop) -> AppsUpdateResult<AppsUpdateCommandResult> {
        // A policy that cannot be made ends the call with its own error, before a process is
        // started.
        auto current = policy();
        if (!current)
            return std::unexpected(current.error());
        return AppsUpdateProcess::run(command, *current, stop);
    };
    return environment;
}

// Defined here rather than beside the type: the live world is the installer's loader and
// launcher, which build on the checking library.
AppsUpdateEnvironment AppsUpdateEnvironment::production()
{
    // The policy goes in as a function, not as a finished value, so that run can call it later.
    return liveUpdateEnvironment(AppsUpdateLoaderConfiguration::production(), &AppsUpdateProcessPolicy::production);
}

} // namespace quarnvel
