/*
 * Assembles the startup feature's settings for one home folder: the plist folders with their
 * domains, the tool paths, the background entry sources, the trash folder and the clock.
 * production and forLayout both go through forHome, so a setting added there reaches both.
 */
#include "apps/startup/AppsStartupConfiguration.h"

#include "apps/startup/AppsStartupPaths.h"
#include "apps/startup/AppsStartupProgram.h"
#include "foundation/SystemTools.h"

#include <unistd.h>

namespace quarnvel {

AppsStartupConfiguration AppsStartupConfiguration::production()
{
    return forHome(AppsStartupPaths::canonicalHome());
}

AppsStartupConfiguration AppsStartupConfiguration::forLayout(const HomeLayout &layout)
{
    AppsStartupConfiguration configuration = forHome(layout.home, layout.xdg);
    // Comes after forHome, which has already set a trash folder derived from the home; the
    // layout's own one replaces it.
    configuration.trashFolder = layout.trashFolder;
    return configuration;
}

AppsStartupConfiguration AppsStartupConfiguration::forHome(std::string home, const XdgHomes &xdg)
{
    AppsStartupConfiguration configuration;
    // home is moved from here, so the lines below read configuration.home.
    configuration.home = std::move(home);
    configuration.trashFolder = homeTrashFolder(configuration.home, xdg);
    configuration.uid = ::getuid();
    const AppsStartupPaths paths
        = AppsStartupPaths::forHome(configuration.home, AppsStartupPaths::launchctlBesideExecutable());
    configuration.roots = {
        {paths.userAgents, AppsStartupDomain::gui(configuration.uid), configuration.uid},
        {paths.localAgents, AppsStartupDomain::gui(configuration.uid), 0},
        {paths.localDaemons, AppsStartupDomain::system(), 0},
    };
    configuration.now = systemNow;
    configuration.launchctl = paths.launchctl;
    configuration.entries
        = AppsStartupBackgroundItems::Sources::forHome(configuration.uid, configuration.home, xdg.config, xdg.data);
    configuration.systemctl = std::string(systemTool("/usr/bin/systemctl").value_or(""));
    configuration.programFolders = AppsStartupProgram::sessionProgramFolders();
    return configuration;
}

std::string AppsStartupConfiguration::namespaceIdentity() const
{
    std::string identity = home;
    // A path cannot contain a NUL, so the separators keep "/a" with uid 11 apart from "/a1" with
    // uid 1. The result must be handled by its length, not as a C string.
    identity.push_back('\0');
    identity += std::to_string(uid);
    identity.push_back('\0');
    identity += fixtureRoot ? *fixtureRoot : std::string("production");
    return identity;
}

} // namespace quarnvel
