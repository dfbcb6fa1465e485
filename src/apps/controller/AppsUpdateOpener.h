#pragma once

#include "apps/updates/check/AppsUpdateEnvironment.h"

namespace quarnvel {

// The update hand-off's opener: the desktop's URL handler, asked on the main thread from
// whichever thread calls, its answer handed back. Only a public HTTPS address is opened; a
// store link has no handler here and reports false.
[[nodiscard]] AppsUpdateOpen desktopUpdateOpener();

} // namespace quarnvel
