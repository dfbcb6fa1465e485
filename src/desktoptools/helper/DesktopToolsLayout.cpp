#include "desktoptools/helper/DesktopToolsLayout.h"

#include "clean/system/CleanSystemHelperLayout.h"
#include "desktoptools/helper/DesktopToolsCommandLine.h"

namespace quarnvel {

DesktopToolsLayout DesktopToolsLayout::production()
{
    return {"/sys", "/var/lib/quarnvel/desktop-tools", 0};
}

std::string DesktopToolsLayout::helperExecutable()
{
    const CleanSystemHelperLayout admin = CleanSystemHelperLayout::production();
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
