#include "ui/DesktopSettings.h"

#include <QProcess>
#include <QStringList>

#include <unistd.h>

namespace quarnvel {

namespace {

using Commands = std::vector<std::vector<std::string>>;

std::vector<std::string> firstInstalled(const Commands &known, const std::vector<std::string> &folders)
{
    for (const auto &command : known) {
        for (const std::string &folder : folders) {
            const std::string program = folder + "/" + command.front();
            if (::access(program.c_str(), X_OK) == 0) {
                std::vector<std::string> found = command;
                found.front() = program;
                return found;
            }
        }
    }
    return {};
}

} // namespace

std::vector<std::string> powerSettingsCommand(const std::vector<std::string> &folders)
{
    // The power pages of the common desktops, in order of preference.
    static const Commands known {
        {"gnome-control-center", "power"},
        {"systemsettings", "kcm_powerdevilprofilesconfig"},
        {"xfce4-power-manager-settings"},
        {"mate-power-preferences"},
    };
    return firstInstalled(known, folders);
}

std::vector<std::string> startupSettingsCommand(const std::vector<std::string> &folders)
{
    // The pages that list the session's startup applications, in order of preference.
    static const Commands known {
        {"systemsettings", "kcm_autostart"},
        {"gnome-session-properties"},
        {"gnome-tweaks"},
        {"xfce4-session-settings"},
        {"mate-session-properties"},
        {"cinnamon-settings", "startup"},
        {"lxqt-config-session"},
    };
    return firstInstalled(known, folders);
}

std::function<void()> commandStarter(std::vector<std::string> command)
{
    if (command.empty())
        return {};
    return [command = std::move(command)] {
        QStringList arguments;
        for (std::size_t i = 1; i < command.size(); ++i)
            arguments << QString::fromStdString(command[i]);
        // A program that fails to start shows nothing, as a settings link that cannot open.
        (void)QProcess::startDetached(QString::fromStdString(command.front()), arguments);
    };
}

} // namespace quarnvel
