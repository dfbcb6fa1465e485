#pragma once

#include "apps/inventory/AppsApplication.h"

#include <QIcon>

namespace quarnvel {

class QVIconCache;

// An application's picture on every Apps list: a Linux application's desktop entry icon where
// the theme has it, else the icon of its place.
[[nodiscard]] QIcon appsApplicationIcon(QVIconCache &icons, const AppsApplication &app);

} // namespace quarnvel
