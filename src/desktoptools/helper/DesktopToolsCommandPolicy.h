#pragma once

#include "foundation/ChildCommand.h"

#include <sys/types.h>

namespace quarnvel {

class CommandAllowList;

// The allow rule of the desktop tools: the client's sudo request of the installed helper,
// and the few system commands the helper runs (the stay-awake unit, Wi-Fi power saving,
// the guardian unit). Commands that change the system are admitted only to a root process.
namespace DesktopToolsCommandPolicy {

// Against the process's effective user, read afresh at each call.
[[nodiscard]] bool recognizes(const ChildCommand &command);
[[nodiscard]] bool recognizes(const ChildCommand &command, uid_t effectiveUser);

// Installs the rule under CommandRule::desktopTools.
void registerRule(CommandAllowList &allowList);

} // namespace DesktopToolsCommandPolicy

} // namespace quarnvel
