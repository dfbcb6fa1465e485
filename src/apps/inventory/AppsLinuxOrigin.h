#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// Where a Linux application comes from: the desktop entry the list shows and what installed
// it, which decides how it is removed and updated. Bundles found as folders have none.
struct AppsLinuxOrigin {
    std::string desktopEntry; // the entry file that was read
    std::string desktopID; // the entry's id without ".desktop" ("org.gnome.Maps", "firefox-esr")
    std::optional<std::string> icon; // Icon=: a theme icon's name or an absolute file
    std::vector<std::string> executables; // Exec= and TryExec= programs, as written
    std::optional<std::string> package; // the Debian package that owns the entry
    std::optional<std::string> flatpakID; // the Flatpak application id
    std::optional<std::string> flatpakBranch; // "stable"
    std::optional<std::string> flatpakOrigin; // the remote it was installed from
    std::optional<std::string> flatpakCommit; // the deployed commit's id
    bool systemInstallation = false; // a Debian package or a system Flatpak: changed through the administrator route
    // The program's own files in the home, moved to the Trash on removal: an AppImage, a
    // program folder, the user's own desktop entry.
    std::vector<std::string> programFiles;
    std::optional<std::string> updateInformation; // an AppImage's embedded update information

    bool operator==(const AppsLinuxOrigin &) const = default;
};

} // namespace quarnvel
