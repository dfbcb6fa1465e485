#pragma once

#include "aitools/controller/AIToolControllerDependencies.h"
#include "app/AnalyzePageEnvironment.h"
#include "app/ApplicationsFolderMover.h"
#include "app/QuitSequence.h"
#include "app/ScreenCleaningController.h"
#include "clean/controller/CleanControllerDependencies.h"
#include "platform/GlobalHotKeys.h"
#include "platform/HomeLayout.h"
#include "platform/LoginItem.h"
#include "platform/VolumeCapacity.h"
#include "status/controller/StatusDependencies.h"
#include "status/engine/DiagnosticsProbes.h"
#include "status/ui/SupportMail.h"
#include "ui/DesktopFolder.h"

#include <QDBusConnection>
#include <QRect>
#include <QString>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quarnvel {

// What the application delegate takes from outside: the account's folders, the command
// line and the few system services a test replaces.
struct AppEnvironment {
    HomeLayout layout;
    QStringList arguments;
    // The private folder of the single-instance lock and socket, and how long a launch
    // waits for another copy that holds the lock.
    std::string instanceFolder;
    std::chrono::milliseconds instanceWait {10'000};
    // Tells the user why this copy does not start (another copy is starting, or the
    // single-instance folder cannot be used); blocking, before any window exists.
    std::function<void(const QString &message)> refuseLaunch;
    std::function<bool()> trayAvailable;
    // Removes passwordless rules left by an earlier run; blocking, run off the main thread.
    std::function<void()> revokeLeftoverRules = [] {};
    // The volume that holds the home folder, which the storage bar and the low-space notice measure.
    std::function<std::optional<VolumeCapacity>()> homeVolume;
    std::function<QString(std::int64_t bytes)> formatBytes;
    // Shows a folder (the Trash) in the desktop's file manager.
    FolderOpener openFolder = [](const std::string &) {};
    // Shows an item selected in the desktop's file manager.
    FolderOpener reveal = [](const std::string &) {};
    // Opens a file or folder as the desktop would on a double click.
    FolderOpener openWithDesktop = [](const std::string &) {};
    // The Clean page's engines and desktop services.
    CleanControllerDependencies clean;
    // The screen area a window may take (without panels); nothing when unknown.
    std::function<std::optional<QRect>()> availableArea = [] { return std::optional<QRect>(); };
    // The Analyze page's places, scans and search; none leaves the page a title.
    std::optional<AnalyzePageEnvironment> analyze;
    // The AI Tidy-Up engines; none: the account's own home.
    std::optional<AIToolControllerDependencies> ai;
    // What the Status page samples; none: this machine's /proc and /sys.
    std::optional<StatusDependencies> status;
    // Where the desktop tools look for their installed helper, the kernel's files and
    // systemd; "" is the system itself.
    std::string desktopToolsRoot;
    QuitSequence::StepTimer stepTimer = QuitSequence::timer(QuitSequence::stepTimeLimit);
    // The desktop's global hot keys; none: shortcuts that never start.
    std::function<std::unique_ptr<GlobalHotKeys>()> hotKeys = [] { return GlobalHotKeys::unavailable(); };
    // The bus of the desktop's notification service; a disconnected one leaves the tray.
    std::function<QDBusConnection()> notificationBus = [] { return QDBusConnection(QString()); };
    // Wipe Mode's clock and keyboard grab.
    ScreenCleaningController::Environment screenCleaning;
    // The offer to move into the Applications folder.
    ApplicationsFolderMover::Environment moveOffer;
    // Opening at login.
    LoginItem loginItem {{}, {}};
    // Opens the desktop's power settings; empty when no settings program is known.
    std::function<void()> openBatterySettings;
    // Opens the desktop's list of startup applications, else the autostart folder.
    std::function<void()> openStartupSettings;
    // Where diagnostics read the machine's facts, and how the problem-report mail opens
    // links and copies.
    DiagnosticsRoots diagnosticsRoots = DiagnosticsRoots::production();
    SupportMail::Services supportMail = SupportMail::Services::production();
    // Ends the main loop once the quit sequence allows it.
    std::function<void()> terminate;

    [[nodiscard]] static AppEnvironment production(HomeLayout layout, QStringList arguments);
};

} // namespace quarnvel
