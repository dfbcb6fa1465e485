#pragma once

#include "apps/inventory/AppsFileRecord.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "platform/TrashLocation.h"

namespace quarnvel {

inline constexpr const char *startupTrashNotPrivate
    = "The Trash directory is not a private same-volume directory owned by the current user.";

// The desktop's Trash of the configured account: its files/ folder plays the private
// Trash folder of the user, for the mover and the root script alike.
[[nodiscard]] TrashLocation startupTrash(const AppsStartupConfiguration &configuration);

// Whether a plist of this record can reach the Trash by a rename: the Trash's files/ folder,
// or the nearest folder it would be made in, lies on the plist's device and mount.
[[nodiscard]] bool onStartupTrashVolume(const AppsStartupConfiguration &configuration, const AppsFileRecord &file);

} // namespace quarnvel
