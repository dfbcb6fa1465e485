#pragma once

#include <functional>
#include <string>

namespace quarnvel {

// Shows a folder in the desktop's file manager; tests hand in their own.
using FolderOpener = std::function<void(const std::string &folder)>;

[[nodiscard]] FolderOpener desktopFolderOpener();

} // namespace quarnvel
