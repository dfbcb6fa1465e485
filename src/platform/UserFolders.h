#pragma once

#include <string>

namespace quarnvel {

// The user's download folder as the desktop names it in the XDG config folder's
// "user-dirs.dirs" (XDG_DOWNLOAD_DIR), else "~/Downloads".
[[nodiscard]] std::string downloadFolder(const std::string &home, const std::string &desktopConfig);

} // namespace quarnvel
