#pragma once

#include "foundation/OptimizeCommand.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

// What the startup scan uses of the maintenance helper for one account.
struct AppsStartupHelperPlan {
    std::function<bool()> installedFilesMatch;
    OptimizeCommand versionCommand; // answers "quarnvel-v1"
};

struct AppsStartupHelper {
    // The helper plan for an account; nothing when the account cannot be verified.
    std::function<std::optional<AppsStartupHelperPlan>(const std::string &username, std::uint32_t uid)> plan;
};

} // namespace quarnvel
