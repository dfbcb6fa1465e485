#pragma once

#include "apps/updates/check/AppsUpdateCommand.h"
#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/install/AppsUpdateProcessPolicy.h"

#include <stop_token>
#include <string>

namespace quarnvel {

// The only launcher of the update features' children: Homebrew and the disk-image tool,
// each within its allow rule. Blocking: callers run it off the main thread.
struct AppsUpdateProcess {
    AppsUpdateProcess() = delete;

    [[nodiscard]] static AppsUpdateResult<AppsUpdateCommandResult> run(
        const AppsUpdateCommand &command, const AppsUpdateProcessPolicy &policy, std::stop_token stop);
    [[nodiscard]] static AppsUpdateResult<AppsUpdateCommandResult> runArtifact(const AppsUpdateCommand &command,
        const std::string &ownedRoot, const AppsUpdateProcessPolicy &policy, std::stop_token stop);
};

} // namespace quarnvel
