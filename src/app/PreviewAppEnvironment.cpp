#include "app/PreviewAppEnvironment.h"

#include "app/LowSpaceMonitor.h"
#include "app/PortalHotKeys.h"
#include "app/PowerSettings.h"
#include "clean/controller/CleanPresentation.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QSystemTrayIcon>
#include <QUrl>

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
    environment.clean = CleanControllerDependencies::production(environment.layout);
    // A settings location without a handler here is ignored, as the page expects.
    environment.clean.openURL
        = [](const std::string &url) { (void)QDesktopServices::openUrl(QUrl(QString::fromStdString(url))); };
    environment.analyze = AnalyzePageEnvironment::production(environment.layout);
    environment.hotKeys = []() -> std::unique_ptr<GlobalHotKeys> {
        // Wayland lets no client grab keys; the desktop's shortcut portal holds them instead.
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            return std::make_unique<PortalHotKeys>(QDBusConnection::sessionBus());
        return GlobalHotKeys::production();
    };
    environment.loginItem = LoginItem::production();
    environment.moveOffer = ApplicationsFolderMover::Environment::production();
    environment.screenCleaning = ScreenCleaningController::Environment::production();
    environment.openBatterySettings = commandStarter(powerSettingsCommand({"/usr/bin", "/bin"}));
    environment.terminate = [] { QCoreApplication::exit(0); };
    return environment;
}

} // namespace quarnvel
