#include "ui/DesktopFolder.h"

#include "ui/QVSheetParts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>

namespace quarnvel {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

QUrl fileUrl(const std::string &path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

std::string enclosingFolder(const std::string &path)
{
    const auto slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

void tellNoFileManager(const std::string &path)
{
    const QString shown = QString::fromStdString(path);
    QMessageBox *box = sheetAlert(QObject::tr("No file manager could show this"),
        QObject::tr("Open %1 in a file manager yourself.").arg(shown), QApplication::activeWindow());
    box->setObjectName(QStringLiteral("qv-file-manager-alert"));
    box->addButton(QMessageBox::Ok);
    box->open();
}

FolderOpener telling(FileManagerAccess access, bool (*show)(const std::string &, const FileManagerAccess &))
{
    return [access = std::move(access), show](const std::string &path) {
        if (!show(path, access))
            tellNoFileManager(path);
    };
}

} // namespace

FileManagerAccess FileManagerAccess::production()
{
    FileManagerAccess access;
    access.callFileManager = [](const QString &method, const QUrl &url) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
        if (!names)
            return false;
        // A file manager that is not running yet may be started by the bus.
        if (!names->isServiceRegistered(fileManagerService).value()
            && !names->activatableServiceNames().value().contains(fileManagerService))
            return false;
        QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService,
            QStringLiteral("/org/freedesktop/FileManager1"), fileManagerService, method);
        call << QStringList {url.toString(QUrl::FullyEncoded)} << QString();
        // Not waited for: the file manager may take its time to come up.
        return bus.send(call);
    };
    access.openUrl = [](const QUrl &folder) { return QDesktopServices::openUrl(folder); };
    return access;
}

bool revealInFileManager(const std::string &path, const FileManagerAccess &access)
{
    return access.callFileManager(QStringLiteral("ShowItems"), fileUrl(path))
        || access.openUrl(fileUrl(enclosingFolder(path)));
}

bool openInFileManager(const std::string &folder, const FileManagerAccess &access)
{
    return access.callFileManager(QStringLiteral("ShowFolders"), fileUrl(folder)) || access.openUrl(fileUrl(folder));
}

FolderOpener desktopRevealer(FileManagerAccess access)
{
    return telling(std::move(access), &revealInFileManager);
}

FolderOpener desktopFolderOpener(FileManagerAccess access)
{
    return telling(std::move(access), &openInFileManager);
}

} // namespace quarnvel
