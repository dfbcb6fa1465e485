#include "desktoptools/helper/DesktopToolsLayout.h"

#include "desktoptools/helper/DesktopToolsCommandLine.h"
#include "privileged/HelperLayout.h"

#include <sys/stat.h>

namespace quarnvel {

DesktopToolsLayout DesktopToolsLayout::production()
{
    return {"/sys", "/var/lib/quarnvel/desktop-tools", 0, "/run/quarnvel-desktop-tools"};
}

std::string DesktopToolsLayout::helperExecutable()
{
    const HelperLayout admin = HelperLayout::production();
    return admin.absolute(admin.helperFolder + "/PrivilegedHelperTools/com.quarnvel.app.desktophelper");
}

std::string DesktopToolsLayout::rule()
{
    return "/etc/sudoers.d/quarnvel-desktop-tools";
}

std::string DesktopToolsLayout::guardianUnit()
{
    return "/etc/systemd/system/" + std::string(guardianUnitName);
}

std::string DesktopToolsLayout::ruleLine(std::string_view account)
{
    return std::string(account) + " ALL=(root) NOPASSWD: " + helperExecutable() + " "
        + std::string(DesktopToolsCommandLine::requestFlag) + " *";
}

std::string DesktopToolsLayout::ruleText(std::string_view account)
{
    // The app inspects every few seconds while a control is on; sudo would log each of those
    // runs and open a PAM session for it. The Defaults line only quietens that one verb: what
    // the account may run stays the one line after it.
    const std::string request = helperExecutable() + " " + std::string(DesktopToolsCommandLine::requestFlag);
    return "Cmnd_Alias QUARNVEL_DESKTOP_INSPECT = " + request
        + " inspect *\n"
          "Defaults!QUARNVEL_DESKTOP_INSPECT !log_allowed, !pam_session\n"
        + ruleLine(account) + "\n";
}

bool DesktopToolsLayout::serviceManagerRuns(const std::string &marker)
{
    struct stat info { };
    return ::lstat(marker.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string DesktopToolsLayout::guardianUnitText()
{
    return "[Unit]\n"
           "Description=Quarnvel desktop tools guardian\n"
           "\n"
           "[Service]\n"
           "ExecStart="
        + helperExecutable() + " " + std::string(DesktopToolsCommandLine::guardianFlag)
        + "\n"
          "Restart=always\n"
          "RestartSec=30\n"
          "Nice=10\n"
          "IOSchedulingClass=idle\n"
          "\n"
          "[Install]\n"
          "WantedBy=multi-user.target\n";
}

} // namespace quarnvel
