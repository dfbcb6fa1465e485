#pragma once

#include <functional>
#include <string>

class QString;
class QUrl;

namespace quarnvel {

// Shows a file or folder in the desktop's file manager; tests hand in their own.
using FolderOpener = std::function<void(const std::string &path)>;

// The two ways to reach a file manager: the freedesktop FileManager1 service over D-Bus
// (method "ShowItems" or "ShowFolders" with file URLs), and opening a folder's URL.
struct FileManagerAccess {
    std::function<bool(const QString &method, const QUrl &url)> callFileManager;
    std::function<bool(const QUrl &folder)> openUrl;

    [[nodiscard]] static FileManagerAccess production();
};

// Selects the item in a file manager, else opens the folder that holds it; false when
// neither works.
[[nodiscard]] bool revealInFileManager(const std::string &path, const FileManagerAccess &access);
// Opens the folder itself, the same way.
[[nodiscard]] bool openInFileManager(const std::string &folder, const FileManagerAccess &access);

// Openers that tell the user in an alert when no file manager could show the item.
[[nodiscard]] FolderOpener desktopRevealer(FileManagerAccess access = FileManagerAccess::production());
[[nodiscard]] FolderOpener desktopFolderOpener(FileManagerAccess access = FileManagerAccess::production());

} // namespace quarnvel
