#pragma once

#include "apps/startup/AppsStartupPaths.h"
#include "foundation/ChildCommand.h"

#include <cstdint>

namespace quarnvel {

class CommandAllowList;

// The allow rule of the startup feature: exactly the launchctl lines its scan and its
// user-domain changes issue. System-domain changes never pass here.
namespace AppsStartupCommandPolicy {

inline constexpr std::int64_t maximumOutputBytes = 1'048'576;

// Against the production path table and the process's real user, read afresh at each call.
[[nodiscard]] bool recognizes(const ChildCommand &command);
[[nodiscard]] bool recognizes(const ChildCommand &command, const AppsStartupPaths &paths, std::uint32_t uid);

// Installs the rule under CommandRule::appsStartup.
void registerRule(CommandAllowList &allowList);

} // namespace AppsStartupCommandPolicy

} // namespace quarnvel
