#include "app/PowerSettings.h"

#include <QProcess>
#include <QStringList>

#include <unistd.h>

namespace quarnvel {

std::vector<std::string> powerSettingsCommand(const std::vector<std::string> &folders)
{
    // The power pages of the common desktops, in order of preference.
    static const std::vector<std::vector<std::string>> known {
        {"gnome-control-center", "power"},
        {"systemsettings", "kcm_powerdevilprofilesconfig"},
        {"xfce4-power-manager-settings"},
        {"mate-power-preferences"},
    };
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
