#pragma once

#include "foundation/ChildProcessRunning.h"
#include "foundation/OptimizePrivilegePreparation.h"
#include "optimize/engine/OptimizeHelperPlan.h"

#include <memory>
#include <optional>
#include <stop_token>

namespace quarnvel::OptimizeSecurityInstaller {

inline constexpr std::string_view unsuccessful = "Administrator helper installation did not finish successfully.";

// Installs the maintenance helper behind the administrator prompt. A stop returns
// cancelled at once; an installation the user completes afterwards is revoked.
[[nodiscard]] OptimizePrivilegePreparation install(const std::optional<OptimizeHelperPlan> &plan,
    std::shared_ptr<const ChildProcessRunning> runner, std::stop_token stop);

} // namespace quarnvel::OptimizeSecurityInstaller
