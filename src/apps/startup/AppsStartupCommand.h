#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "foundation/ChildCommand.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

class ChildProcessRunning;

// The shared runner, with the startup rule registered in its allow list.
[[nodiscard]] std::shared_ptr<const ChildProcessRunning> startupProductionRunner();

// Every launchctl line of the scan and of the changes: 15 s, 256 KiB per stream, no input.
[[nodiscard]] inline ChildCommand startupLaunchctlCommand(
    const AppsStartupConfiguration &configuration, std::vector<std::string> arguments)
{
    return {configuration.launchctl, std::move(arguments), 15.0, 262'144, std::nullopt};
}

// The user's service manager is found through the runtime folder, which the runner's
// fixed environment does not carry.
[[nodiscard]] std::string startupRuntimeVariable(std::uint32_t uid);

// Every systemctl line of the changes: "--user" first, 15 s, 256 KiB per stream, no input.
[[nodiscard]] inline ChildCommand startupSystemctlCommand(
    const AppsStartupConfiguration &configuration, std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "--user");
    return {configuration.systemctl, std::move(arguments), 15.0, 262'144, std::nullopt, false,
        {startupRuntimeVariable(configuration.uid)}};
}

// Not a clean exit 0 with all of its output.
[[nodiscard]] inline bool startupCommandIncomplete(const ChildCommandResult &result)
{
    return result.exitCode != 0 || result.timedOut || result.cancelled || result.truncated;
}

// A runner refusal or launch failure as the Apps error the startup engine reports.
[[nodiscard]] inline AppsError startupCommandError(const ChildCommandError &error)
{
    return error.kind == ChildCommandError::Kind::cancelled ? AppsError::cancelled()
                                                               : AppsError::refused(error.message);
}

} // namespace quarnvel
