#pragma once

#include "apps/startup/AppsStartupConfiguration.h"
#include "platform/TrashLocation.h"

namespace quarnvel {

// The desktop's Trash of the configured account: its files/ folder plays the private
// Trash folder of the user, for the mover and the root script alike.
[[nodiscard]] TrashLocation startupTrash(const AppsStartupConfiguration &configuration);

} // namespace quarnvel
