/*
 * Hands an update page to the desktop. The opener pairs a check, which needs no main thread, with
 * a launch that moves itself there and waits for the answer.
 */
#include "apps/controller/AppsUpdateOpener.h"

#include "apps/updates/check/AppsUpdateParsing.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

namespace quarnvel {

namespace {

QUrl desktopAddress(const AppsUpdateURL &url)
{
    return QUrl(QString::fromStdString(url.text()), QUrl::StrictMode);
}

bool takenByDesktop(const AppsUpdateURL &url)
{
    // Both must hold: the HTTPS rule, and Qt's strict parsing, which rejects malformed text where
    // the tolerant mode would repair it.
    return AppsUpdateParsing::validateHTTPS(url) && desktopAddress(url).isValid();
}

bool openWithDesktop(const AppsUpdateURL &url)
{
    QCoreApplication *application = QCoreApplication::instance();
    // Without an application object there is no main thread to ask, so the page counts as not
    // opened.
    if (!application)
        return false;
    bool opened = false;
    const auto open = [&] { opened = QDesktopServices::openUrl(desktopAddress(url)); };
    // A blocking queued call to the thread one is already on would deadlock, so the main thread
    // calls directly. Elsewhere the block is what lets the lambda write to a local by reference.
    if (QThread::currentThread() == application->thread())
        open();
    else
        QMetaObject::invokeMethod(application, open, Qt::BlockingQueuedConnection);
    return opened;
}

} // namespace

AppsUpdateOpen desktopUpdateOpener()
{
    return desktopUpdateOpener(openWithDesktop);
}

AppsUpdateOpen desktopUpdateOpener(AppsUpdateOpen::Check launch)
{
    return {takenByDesktop, std::move(launch)};
}

} // namespace quarnvel
