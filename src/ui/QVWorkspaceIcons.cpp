/*
 * Finds icons by two separate routes. For a path ending in .app, icon reads the bundle's own ICNS
 * picture, and falls back to a shared generic icon if any step of that fails. The other route,
 * themeIcon, takes an absolute path or a plain name; a name is looked up in the desktop theme,
 * then in the hicolor folders, then in pixmaps, and a null icon means nothing was found.
 */
#include "ui/QVWorkspaceIcons.h"

#include "platform/PropertyList.h"
#include "platform/Sys.h"

#include <QApplication>
#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QStyle>

#include <fcntl.h>

namespace quarnvel {

namespace {

std::optional<std::string> iconFileName(const std::string &infoPlist)
{
    const auto plist = parsePropertyList(infoPlist);
    // Each lookup passes a null pointer on, so one test below covers a failed parse and a missing
    // entry.
    const PlistValue *value = plist ? plist->member("CFBundleIconFile") : nullptr;
    const std::string *name = value ? value->get<std::string>() : nullptr;
    // A plain name only: the Info.plist must not point the reader outside Resources.
    if (!name || !sys::isPlainName(*name))
        return std::nullopt;
    // The extension is optional in the entry: both "App" and "App.icns" lead to "App.icns".
    return name->ends_with(".icns") ? *name : *name + ".icns";
}

std::optional<QIcon> decodedIcns(const std::string &bytes)
{
    // The array refers to bytes without copying, so bytes must outlive the reader; the pixmaps
    // added below hold their own pixels.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "icns");
    QIcon icon;
    // An ICNS file holds the same picture at several sizes; the icon picks the one it draws.
    for (int index = 0; index < std::max(reader.imageCount(), 1); ++index) {
        // The reader starts at the first picture, so the jump is needed only from the second on.
        if (index > 0 && !reader.jumpToNextImage())
            break;
        const QImage image = reader.read();
        if (!image.isNull())
            icon.addPixmap(QPixmap::fromImage(image));
    }
    if (icon.isNull())
        return std::nullopt;
    return icon;
}

} // namespace

std::optional<QIcon> QVWorkspaceIcons::bundleIcon(const std::string &bundlePath)
{
    // The folders are opened step by step, each from the descriptor before it, so bundlePath is
    // resolved only once.
    auto bundle = sys::openat(AT_FDCWD, bundlePath, O_RDONLY | O_DIRECTORY);
    if (!bundle)
        return std::nullopt;
    auto contents = sys::openDirectoryAt(bundle->get(), "Contents");
    if (!contents)
        return std::nullopt;
    const auto infoPlist = sys::readFileAt(contents->get(), "Info.plist", maximumInfoPlistBytes);
    if (!infoPlist)
        return std::nullopt;
    const auto name = iconFileName(*infoPlist);
    if (!name)
        return std::nullopt;
    auto resources = sys::openDirectoryAt(contents->get(), "Resources");
    if (!resources)
        return std::nullopt;
    const auto bytes = sys::readFileAt(resources->get(), *name, maximumIconBytes);
    if (!bytes)
        return std::nullopt;
    return decodedIcns(*bytes);
}

QIcon QVWorkspaceIcons::genericExecutable()
{
    // Looked up in the theme once: every executable outside a bundle shares it.
    static const QIcon generic = [] {
        // The fallback needs the application's style, so the QApplication must exist by the first
        // call.
        QIcon icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
        return icon.isNull() ? QApplication::style()->standardIcon(QStyle::SP_FileIcon) : icon;
    }();
    return generic;
}

QIcon QVWorkspaceIcons::themeIcon(const std::string &name, const std::vector<std::string> &dataFolders)
{
    const QString text = QString::fromStdString(name);
    if (name.starts_with('/')) {
        const QIcon file(text);
        return QFileInfo(text).isFile() && !file.availableSizes().isEmpty() ? file : QIcon();
    }
    // With a slash inside, a name could lead out of the icon folders searched below.
    if (name.empty() || name.find('/') != std::string::npos)
        return {};
    if (QIcon::hasThemeIcon(text))
        return QIcon::fromTheme(text);
    // Where the desktop names no theme, what every theme falls back to.
    static constexpr const char *sizes[]
        = {"scalable", "512x512", "256x256", "128x128", "96x96", "64x64", "48x48", "32x32"};
    static constexpr const char *kinds[] = {".svg", ".png", ".xpm"};
    // The nesting sets the preference: folder first, then size, then file type. For "foo" in
    // "/usr/share" the first try is /usr/share/icons/hicolor/scalable/apps/foo.svg, then the same
    // path with .png.
    for (const std::string &folder : dataFolders) {
        for (const char *size : sizes) {
            for (const char *kind : kinds) {
                const QString file = QString::fromStdString(folder + "/icons/hicolor/" + size + "/apps/" + name + kind);
                if (QFileInfo(file).isFile())
                    return QIcon(file);
            }
        }
    }
    // Reached only when no folder has a hicolor match, so a pixmap in the first folder still loses
    // to a hicolor icon in the last.
    for (const std::string &folder : dataFolders) {
        for (const char *kind : kinds) {
            const QString file = QString::fromStdString(folder + "/pixmaps/" + name + kind);
            if (QFileInfo(file).isFile())
                return QIcon(file);
        }
    }
    return {};
}

QIcon QVWorkspaceIcons::icon(const std::string &key)
{
    if (key.ends_with(".app")) {
        if (auto icon = bundleIcon(key))
            return *std::move(icon);
    }
    return genericExecutable();
}

} // namespace quarnvel
