#include "app/PreviewAppEnvironment.h"

#include "app/LowSpaceMonitor.h"
#include "clean/controller/CleanPresentation.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QUrl>

namespace quarnvel {

PreviewAppEnvironment PreviewAppEnvironment::production(HomeLayout layout, QStringList arguments)
{
    PreviewAppEnvironment environment;
    // Only this user may reach the folder: never a shared temporary folder, where another
    // account could create it first.
    const auto runtime = privateRuntimeFolder(layout.uid);
    environment.instanceFolder = runtime ? *runtime + "/Quarnvel" : layout.logFolder + "/instance";
    environment.refuseLaunch
        = [](const QString &message) { QMessageBox::warning(nullptr, QStringLiteral("Quarnvel"), message); };
    environment.layout = std::move(layout);
    environment.arguments = std::move(arguments);
    environment.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    // The clean and maintenance helpers' revocations join here once those helpers exist.
    environment.revokeLeftoverRules = [] {};
    environment.startupDisk = &LowSpaceMonitor::productionStartupDisk;
    environment.formatBytes = [](std::int64_t bytes) {
        return CleanPresentation::byteFormatter().string(std::max<std::int64_t>(bytes, 0));
    };
    environment.openFolder = desktopFolderOpener();
    environment.clean = CleanControllerDependencies::production(environment.layout);
    // A settings location without a handler here is ignored, as the page expects.
    environment.clean.openURL
        = [](const std::string &url) { (void)QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    environment.terminate = [] { QCoreApplication::exit(0); };
    return environment;
}

} // namespace quarnvel
