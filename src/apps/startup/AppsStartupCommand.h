#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "foundation/OptimizeCommand.h"

#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

class OptimizeCommandRunning;

// The shared runner, with the startup rule registered in its allow list.
[[nodiscard]] std::shared_ptr<const OptimizeCommandRunning> startupProductionRunner();

// Every launchctl line of the scan and of the changes: 15 s, 256 KiB per stream, no input.
[[nodiscard]] inline OptimizeCommand startupLaunchctlCommand(
    const AppsStartupConfiguration &configuration, std::vector<std::string> arguments)
{
    return {configuration.launchctl, std::move(arguments), 15.0, 262'144, std::nullopt};
}

// Not a clean exit 0 with all of its output.
[[nodiscard]] inline bool startupCommandIncomplete(const OptimizeCommandResult &result)
{
    return result.exitCode != 0 || result.timedOut || result.cancelled || result.truncated;
}

// A runner refusal or launch failure as the Apps error the startup engine reports.
[[nodiscard]] inline AppsError startupCommandError(const OptimizeCommandError &error)
{
    return error.kind == OptimizeCommandError::Kind::cancelled ? AppsError::cancelled()
                                                               : AppsError::refused(error.message);
}

} // namespace quarnvel
