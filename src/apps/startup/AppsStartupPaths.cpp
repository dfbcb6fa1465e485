/*
 * Builds the folders and program paths the startup feature works with, from the account's home and
 * the place of the running program.
 */
#include "apps/startup/AppsStartupPaths.h"

#include "apps/inventory/AppsPathNames.h"
#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"

#include <unistd.h>

namespace quarnvel {

AppsStartupPaths AppsStartupPaths::forHome(const std::string &home, std::string launchctl)
{
    return {appendingPath(home, "Library/LaunchAgents"), "/Library/LaunchAgents", "/Library/LaunchDaemons",
        std::move(launchctl)};
}

AppsStartupPaths AppsStartupPaths::production()
{
    return forHome(canonicalHome(), launchctlBesideExecutable());
}

std::string AppsStartupPaths::canonicalHome()
{
    // The home comes from the entry of the real uid, not from $HOME; without one the result is
    // empty rather than a guess.
    const auto home = passwordDatabaseHome(::getuid());
    return home && !home->empty() ? nofollow::canonicalPath(*home) : std::string();
}

std::string AppsStartupPaths::launchctlBesideExecutable()
{
    // Resolving the link gives the binary's real folder, even when it was started through a
    // symbolic link.
    const std::string self = nofollow::canonicalPath("/proc/self/exe");
    return appendingPath(deletingLastPathComponent(self), launchctlName);
}

std::string AppsStartupPaths::userStateFolder(const std::string &home)
{
    // Not $XDG_STATE_HOME: the command runner passes no environment, so the tool could not see it.
    return appendingPath(home, ".local/state/Quarnvel/launchd");
}

} // namespace quarnvel
