#include "apps/controller/AppsUpdateOpener.h"

#include "apps/updates/check/AppsUpdateParsing.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMetaObject>
#include <QThread>
#include <QUrl>

namespace quarnvel {

AppsUpdateOpen desktopUpdateOpener()
{
    return [](const AppsUpdateURL &url) {
        if (!AppsUpdateParsing::validateHTTPS(url))
            return false;
        const QUrl address(QString::fromStdString(url.text()), QUrl::StrictMode);
        QCoreApplication *application = QCoreApplication::instance();
        if (!address.isValid() || !application)
            return false;
        bool opened = false;
        const auto open = [&] { opened = QDesktopServices::openUrl(address); };
        if (QThread::currentThread() == application->thread())
            open();
        else
            QMetaObject::invokeMethod(application, open, Qt::BlockingQueuedConnection);
        return opened;
    };
}

} // namespace quarnvel
