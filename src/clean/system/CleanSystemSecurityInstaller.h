#pragma once

#include "clean/system/CleanSystemHelperPlan.h"
#include "foundation/OptimizeCommandRunning.h"
#include "foundation/OptimizePrivilegePreparation.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// The one-time installation of the helper with the administrator's password: the running
// executable is staged in the account's private folder and the installer script runs as
// root behind the administrator prompt (pkexec).
namespace CleanSystemSecurityInstaller {

// Replaces the staging folder with a fresh 0700 folder holding a copy of the running executable.
[[nodiscard]] CleanSystemResult<void> stageRunningExecutable(const CleanSystemHelperPlan &plan);

// Blocks while the prompt is shown and the script runs. A stop ends the prompt.
[[nodiscard]] OptimizePrivilegePreparation install(
    const std::optional<CleanSystemHelperPlan> &plan, const OptimizeCommandRunning &runner, std::stop_token stop);

// The script's own lines: the non-empty lines before its clean-up trap's first traced command.
[[nodiscard]] std::vector<std::string> linesBeforeTrap(std::string_view output);

} // namespace CleanSystemSecurityInstaller

} // namespace quarnvel
