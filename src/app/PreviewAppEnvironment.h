#pragma once

#include "app/QuitSequence.h"
#include "clean/controller/CleanControllerDependencies.h"
#include "platform/HomeLayout.h"
#include "platform/VolumeCapacity.h"
#include "ui/DesktopFolder.h"

#include <QRect>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quarnvel {

// What the application delegate takes from outside: the account's folders, the command
// line and the few system services a test replaces.
struct PreviewAppEnvironment {
    HomeLayout layout;
    QStringList arguments;
    // The private folder of the single-instance socket.
    std::string instanceFolder;
    std::function<bool()> trayAvailable;
    // Removes passwordless rules left by an earlier run; blocking, run off the main thread.
    std::function<void()> revokeLeftoverRules = [] {};
    std::function<std::optional<VolumeCapacity>()> startupDisk;
    std::function<QString(std::int64_t bytes)> formatBytes;
    // Shows a folder (the Trash) in the desktop's file manager.
    FolderOpener openFolder = [](const std::string &) {};
    // Shows an item selected in the desktop's file manager.
    FolderOpener reveal = [](const std::string &) {};
    // The Clean page's engines and desktop services.
    CleanControllerDependencies clean;
    // The screen area a window may take (without panels); nothing when unknown.
    std::function<std::optional<QRect>()> availableArea = [] { return std::optional<QRect>(); };
    QuitSequence::StepTimer stepTimer = QuitSequence::timer(QuitSequence::stepTimeLimit);
    // Ends the main loop once the quit sequence allows it.
    std::function<void()> terminate;

    [[nodiscard]] static PreviewAppEnvironment production(HomeLayout layout, QStringList arguments);
};

} // namespace quarnvel
