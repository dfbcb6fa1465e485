#include "app/PreviewAppEnvironment.h"

#include "app/LowSpaceMonitor.h"
#include "clean/engine/CleanNativeByteFormatter.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSystemTrayIcon>

namespace quarnvel {

PreviewAppEnvironment PreviewAppEnvironment::production(HomeLayout layout, QStringList arguments)
{
    PreviewAppEnvironment environment;
    environment.instanceFolder = layout.temporaryFolder + "/Quarnvel";
    environment.layout = std::move(layout);
    environment.arguments = std::move(arguments);
    environment.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    // The clean and maintenance helpers' revocations join here once those helpers exist.
    environment.revokeLeftoverRules = [] {};
    environment.startupDisk = &LowSpaceMonitor::productionStartupDisk;
    environment.formatBytes = [](std::int64_t bytes) {
        return QString::fromStdString(
            CleanNativeByteFormatter::string(std::max<std::int64_t>(bytes, 0), QLocale().name().toStdString()));
    };
    environment.openFolder = desktopFolderOpener();
    environment.terminate = [] { QCoreApplication::exit(0); };
    return environment;
}

} // namespace quarnvel
