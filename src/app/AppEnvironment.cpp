/*
 * Fills in the environment the delegate runs on in the real application: folders and arguments are
 * moved in, and system services become callbacks run later. Callbacks that need a path hold their
 * own copy of it, so they keep working after the environment is returned and moved. Some entries
 * build on earlier ones, so the order of assignments matters, and entries left alone keep the
 * defaults of the struct.
 */
#include "app/AppEnvironment.h"

#include "app/AppVersion.h"
#include "app/PortalHotKeys.h"
#include "clean/system/CleanSystemPrivilege.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/qt/FileTexts.h"
#include "optimize/engine/OptimizePrivilegeSession.h"
#include "optimize/engine/OptimizeUIHarness.h"
#include "ui/DesktopSettings.h"
#include "ui/FolderChooser.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>

namespace quarnvel {

AppEnvironment AppEnvironment::production(HomeLayout layout, QStringList arguments)
{
    AppEnvironment environment;
    // Only this user may reach the folder: never a shared temporary folder, where another
    // account could create it first.
    const auto runtime = privateRuntimeFolder(layout.uid);
    // Has to come before layout is moved from below, as both choices read it. Without a private
    // runtime folder the lock and socket go into "instance" under the log folder.
    environment.instanceFolder = runtime ? *runtime + "/Quarnvel" : layout.logFolder + "/instance";
    environment.refuseLaunch
        = [](const QString &message) { QMessageBox::warning(nullptr, QStringLiteral("Quarnvel"), message); };
    environment.layout = std::move(layout);
    environment.arguments = std::move(arguments);
    environment.trayAvailable = &QSystemTrayIcon::isSystemTrayAvailable;
    // A rule left behind by a crash is withdrawn at launch and again at quit; the QA build
    // never touches privileges.
    if (!OptimizeUIHarness::enabled(AppVersion::mainInfo()))
        environment.revokeLeftoverRules = [home = environment.layout.home] {
            // No privilege object means there is nothing to revoke here; the Optimize rule below
            // is still dealt with.
            if (const auto privilege = CleanSystemPrivilege::production(home))
                privilege->revoke();
            OptimizePrivilegeSession::admitHelperCommands();
            OptimizePrivilegeSession::revokeLeftoverRule(ChildProcessRunner::production());
        };
    // Measured afresh at each call, so callers see the present free space; nullopt means the
    // volume could not be measured.
    environment.homeVolume = [home = environment.layout.home]() -> std::optional<VolumeCapacity> {
        auto capacity = volumeCapacity(home);
        return capacity ? std::optional(*capacity) : std::nullopt;
    };
    environment.formatBytes = [](std::int64_t bytes) {
        // A negative count is shown as zero: -5 is formatted as 0, while 5 passes through
        // unchanged.
        return FileTexts::byteFormatter().string(std::max<std::int64_t>(bytes, 0));
    };
    environment.openFolder = desktopFolderOpener();
    environment.reveal = desktopRevealer();
    environment.openWithDesktop = desktopFolderOpener();
    environment.clean = CleanControllerDependencies::production(environment.layout);
    environment.analyze = AnalyzePageEnvironment::production(environment.layout);
    // The choice is made when the hot keys are requested, not while the environment is built.
    environment.hotKeys = []() -> std::unique_ptr<GlobalHotKeys> {
        // Wayland lets no client grab keys; the desktop's shortcut portal holds them instead.
        if (qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
            return std::make_unique<PortalHotKeys>(QDBusConnection::sessionBus());
        return GlobalHotKeys::production();
    };
    environment.notificationBus = [] { return QDBusConnection::sessionBus(); };
    environment.loginItem = LoginItem::production();
    environment.moveOffer = ApplicationsFolderMover::Environment::production();
    environment.screenCleaning = ScreenCleaningController::Environment::production();
    environment.openBatterySettings = commandStarter(powerSettingsCommand({"/usr/bin", "/bin"}));
    environment.openStartupSettings = commandStarter(startupSettingsCommand({"/usr/bin", "/bin"}));
    // commandStarter's result is empty when no command was found, so this test decides between the
    // settings program and the folder.
    if (!environment.openStartupSettings) {
        // No settings program: the folder the session starts entries from, which the
        // opener's alert names when nothing can show it.
        const std::string autostart = environment.layout.desktopConfig + "/autostart";
        environment.openStartupSettings = [autostart, open = desktopFolderOpener()] { open(autostart); };
    }
    // Set after the production dependencies are assigned to clean, since that assignment would
    // overwrite it. An empty list from the chooser is passed on as nullopt, so the receiver gets
    // either no choice or at least one folder.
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
        // primaryScreen is null when no screen is connected; the area is then reported as unknown.
        const QScreen *screen = QGuiApplication::primaryScreen();
        return screen ? std::optional(screen->availableGeometry()) : std::nullopt;
    };
    // Makes the main loop return with code 0; the process itself ends once main has finished its
    // own cleanup.
    environment.terminate = [] { QCoreApplication::exit(0); };
    return environment;
}

} // namespace quarnvel
