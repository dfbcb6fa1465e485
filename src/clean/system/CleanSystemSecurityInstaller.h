#pragma once

#include "clean/system/CleanSystemHelperPlan.h"
#include "foundation/ChildProcessRunning.h"
#include "foundation/OptimizePrivilegePreparation.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace quarnvel {

// The one-time installation of the helper with the administrator's password: the running
// executable is staged in the account's private folder and the shared installer runs as
// root behind the administrator prompt.
namespace CleanSystemSecurityInstaller {

// Replaces the staging folder with a fresh 0700 folder holding a copy of the running executable,
// refused when the file at its path is no longer the one verified.
[[nodiscard]] CleanSystemResult<void> stageRunningExecutable(const CleanSystemHelperPlan &plan);

// Blocks while the prompt is shown and the script runs. A stop returns cancelled at once;
// an installation the user completes afterwards has its rule revoked.
[[nodiscard]] OptimizePrivilegePreparation install(const std::optional<CleanSystemHelperPlan> &plan,
    std::shared_ptr<const ChildProcessRunning> runner, std::stop_token stop);

} // namespace CleanSystemSecurityInstaller

} // namespace quarnvel
