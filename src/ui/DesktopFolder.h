#pragma once

#include <functional>
#include <string>

class QString;
class QUrl;

namespace quarnvel {

// Shows a file or folder in the desktop's file manager; tests hand in their own.
using FolderOpener = std::function<void(const std::string &path)>;

// Called once with whether a file manager took the request.
using FileManagerAnswer = std::function<void(bool shown)>;

// The two ways to reach a file manager: the freedesktop FileManager1 service over D-Bus
// (method "ShowItems" or "ShowFolders" with file URLs), and a program that opens a folder's
// URL. Each answers once it knows; a request sent is no request answered.
struct FileManagerAccess {
    std::function<void(const QString &method, const QUrl &url, FileManagerAnswer answered)> callFileManager;
    std::function<void(const QUrl &folder, FileManagerAnswer answered)> openUrl;

    [[nodiscard]] static FileManagerAccess production();
    // Opens URLs with program (xdg-open in production): taken exactly when it exits with 0,
    // however long that takes; the page goes on meanwhile.
    [[nodiscard]] static std::function<void(const QUrl &, FileManagerAnswer)> opener(const QString &program);
};

// Selects the item in a file manager, else opens the folder that holds it.
void revealInFileManager(const std::string &path, const FileManagerAccess &access, FileManagerAnswer answered);
// Opens the folder itself, the same way.
void openInFileManager(const std::string &folder, const FileManagerAccess &access, FileManagerAnswer answered);

// Openers that tell the user in an alert when no file manager could show the item.
[[nodiscard]] FolderOpener desktopRevealer(FileManagerAccess access = FileManagerAccess::production());
[[nodiscard]] FolderOpener desktopFolderOpener(FileManagerAccess access = FileManagerAccess::production());

} // namespace quarnvel
