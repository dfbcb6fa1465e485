#pragma once

#include "apps/updates/check/AppsUpdateEnvironment.h"

namespace quarnvel {

// The update hand-off's opener: the desktop's URL handler, asked on the main thread from
// whichever thread calls, its answer handed back. It takes public HTTPS pages only: this
// desktop has no store and cannot start another system's application bundle, so a store link
// or the app itself is never offered.
[[nodiscard]] AppsUpdateOpen desktopUpdateOpener();
// The same check in front of another launch (a recorder in tests).
[[nodiscard]] AppsUpdateOpen desktopUpdateOpener(AppsUpdateOpen::Check launch);

} // namespace quarnvel
