#pragma once

#include <QIcon>

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// What the desktop shows for an application bundle or an executable.
struct QVWorkspaceIcons {
    QVWorkspaceIcons() = delete;

    // A key ending in ".app" gets that bundle's icon where it has one; everything else, and a
    // bundle without a readable icon, the generic executable icon. Never null.
    [[nodiscard]] static QIcon icon(const std::string &key);
    // The icon file its Info.plist names in Contents/Resources, read as ICNS; nothing when
    // the bundle, its Info.plist or the file is missing or unreadable.
    [[nodiscard]] static std::optional<QIcon> bundleIcon(const std::string &bundlePath);
    // A desktop entry's Icon=: an absolute file, else the name in the icon theme, else in
    // the hicolor theme or the pixmaps of the data folders; null when none has it.
    [[nodiscard]] static QIcon themeIcon(const std::string &name, const std::vector<std::string> &dataFolders);
    // The theme's executable icon, else the style's file icon.
    [[nodiscard]] static QIcon genericExecutable();

    static constexpr std::size_t maximumInfoPlistBytes = 1 << 20;
    static constexpr std::size_t maximumIconBytes = 16 << 20;
};

} // namespace quarnvel
