#include "app/PreviewAppEnvironment.h"

#include "app/LowSpaceMonitor.h"
#include "clean/controller/CleanPresentation.h"
#include "ui/FolderChooser.h"

#include <QApplication>
#include <QScreen>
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
        return CleanPresentation::byteFormatter().string(std::max<std::int64_t>(bytes, 0));
    };
    environment.openFolder = desktopFolderOpener();
    environment.reveal = desktopRevealer();
    environment.clean = CleanControllerDependencies::production(environment.layout);
    environment.clean.chooseFolders = [](CleanControllerDependencies::FolderChoice done) {
        chooseFolders(QApplication::activeWindow(), QObject::tr("Choose development folders"),
            [done = std::move(done)](std::vector<std::string> folders) {
                if (folders.empty())
                    done(std::nullopt);
                else
                    done(std::move(folders));
            });
    };
    environment.availableArea = [] {
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? std::optional(screen->availableGeometry()) : std::nullopt;
    };
    environment.terminate = [] { QCoreApplication::exit(0); };
    return environment;
}

} // namespace quarnvel
