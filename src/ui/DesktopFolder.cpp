/*
 * Shows a path in a file manager by asking the D-Bus service first and falling back to a program
 * that opens the folder's URL. Both ways report through a callback, so nothing here waits for the
 * file manager itself to finish. The public functions choose the D-Bus method and the fallback
 * folder, eitherWay() chains the two attempts, and the openers built by telling() add an alert
 * when both fail.
 */
#include "ui/DesktopFolder.h"

#include "ui/QVSheetParts.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMessageBox>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <memory>
#include <utility>

namespace quarnvel {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");

QUrl fileUrl(const std::string &path)
{
    return QUrl::fromLocalFile(QString::fromStdString(path));
}

// "/home/a/b.txt" gives "/home/a". "/b.txt" and a name without a slash both give "/", so the
// result is never empty.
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

using Show = void (*)(const std::string &, const FileManagerAccess &, FileManagerAnswer);

// The closure owns its access, and the answer keeps its own copy of the path because it may arrive
// long after the call has returned.
FolderOpener telling(FileManagerAccess access, Show show)
{
    return [access = std::move(access), show](const std::string &path) {
        show(path, access, [path](bool shown) {
            if (!shown)
                tellNoFileManager(path);
        });
    };
}

// The first way, else the second; answered once either way.
void eitherWay(const FileManagerAccess &access, const QString &method, const QUrl &item, const QUrl &folder,
    FileManagerAnswer answered)
{
    // openUrl is copied because access may be gone by the time the answer comes. The lambda is
    // mutable so that it can move answered into the fallback.
    access.callFileManager(method, item, [openUrl = access.openUrl, folder, answered](bool shown) mutable {
        if (shown)
            answered(true);
        else
            openUrl(folder, std::move(answered));
    });
}

} // namespace

FileManagerAccess FileManagerAccess::production()
{
    FileManagerAccess access;
    access.callFileManager = [](const QString &method, const QUrl &url, FileManagerAnswer answered) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        // Without a session bus there is no interface to ask. A failed query yields false or an
        // empty list, so it also counts as no file manager and leads to the fallback.
        QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
        // A file manager that is not running yet may be started by the bus.
        if (!names
            || (!names->isServiceRegistered(fileManagerService).value()
                && !names->activatableServiceNames().value().contains(fileManagerService))) {
            answered(false);
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService,
            QStringLiteral("/org/freedesktop/FileManager1"), fileManagerService, method);
        call << QStringList {url.toString(QUrl::FullyEncoded)} << QString();
        // Answered when the file manager replies: one that fails to start replies with an error.
        auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        // The watcher is its own context object and deletes itself after reporting, so nothing
        // else has to hold it.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
            [answered = std::move(answered)](QDBusPendingCallWatcher *done) {
                answered(!done->isError());
                done->deleteLater();
            });
    };
    access.openUrl = opener(QStringLiteral("xdg-open"));
    return access;
}

std::function<void(const QUrl &, FileManagerAnswer)> FileManagerAccess::opener(const QString &program)
{
    return [program](const QUrl &folder, FileManagerAnswer answered) {
        // A program missing from the PATH is answered at once, without creating a process.
        const QString found = QStandardPaths::findExecutable(program);
        if (found.isEmpty()) {
            answered(false);
            return;
        }
        // Both handlers below share this one callback. It is emptied before it is called, so a
        // second signal finds nothing left to call.
        auto once = std::make_shared<FileManagerAnswer>(std::move(answered));
        const auto answer = [once](bool shown) {
            if (*once)
                std::exchange(*once, nullptr)(shown);
        };
        // Kept until the program ends: deleting a running QProcess would kill it.
        auto *process = new QProcess;
        process->setProgram(found);
        process->setArguments({folder.toString(QUrl::FullyEncoded)});
        // The program's output is never read, so it goes to the null device instead of collecting
        // in the process's buffers.
        process->setStandardInputFile(QProcess::nullDevice());
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        // A failed start emits no finished signal, so it must be answered and cleaned up here. A
        // crash also raises an error but is followed by finished, so it is left to that handler.
        // Both are connected before start() so that an early failure is not missed.
        QObject::connect(process, &QProcess::errorOccurred, process, [process, answer](QProcess::ProcessError error) {
            if (error != QProcess::FailedToStart)
                return;
            answer(false);
            process->deleteLater();
        });
        QObject::connect(process, &QProcess::finished, process,
            [process, answer](int exitCode, QProcess::ExitStatus status) {
                // Exit code 0 counts only after a normal exit; a crash or an exit with 3 answers
                // false.
                answer(status == QProcess::NormalExit && exitCode == 0);
                process->deleteLater();
            });
        // No deadline: xdg-open can take many seconds on a loaded machine before it exits 3
        // ("no method available"), and only its exit tells whether anything was shown.
        process->start();
    };
}

// The service gets the item itself, to select it, while the fallback gets the enclosing folder,
// since opening a file's URL would launch the file's application.
void revealInFileManager(const std::string &path, const FileManagerAccess &access, FileManagerAnswer answered)
{
    eitherWay(access, QStringLiteral("ShowItems"), fileUrl(path), fileUrl(enclosingFolder(path)), std::move(answered));
}

// The target is a folder already, so both attempts get the same URL.
void openInFileManager(const std::string &folder, const FileManagerAccess &access, FileManagerAnswer answered)
{
    eitherWay(access, QStringLiteral("ShowFolders"), fileUrl(folder), fileUrl(folder), std::move(answered));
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
