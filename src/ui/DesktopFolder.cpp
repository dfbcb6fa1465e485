#include "ui/DesktopFolder.h"

#include <QDesktopServices>
#include <QUrl>

namespace quarnvel {

FolderOpener desktopFolderOpener()
{
    return [](const std::string &folder) {
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder)));
    };
}

} // namespace quarnvel
