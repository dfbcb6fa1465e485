// quarnvel-launchctl: answers the startup feature's launchctl lines on a system without launchd.

#include "apps/startup/AppsStartupLaunchctl.h"
#include "platform/NoFollowPath.h"

#include <cstdio>
#include <grp.h>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Root never writes into a home folder: a line for another account's session runs as that account.
bool becomeAccount(std::uint32_t uid)
{
    const passwd *entry = ::getpwuid(uid);
    if (!entry)
        return false;
    const gid_t group = entry->pw_gid;
    return ::setgroups(1, &group) == 0 && ::setresgid(group, group, group) == 0 && ::setresuid(uid, uid, uid) == 0
        && ::geteuid() == uid;
}

void writeAll(std::FILE *stream, const std::string &text)
{
    if (!text.empty())
        (void)std::fwrite(text.data(), 1, text.size(), stream); // nothing to do when the reader has gone
}

} // namespace

int main(int argc, char **argv)
{
    using namespace quarnvel;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    std::uint32_t account = ::getuid();
    if (::geteuid() == 0) {
        if (const auto gui = AppsStartupLaunchctl::guiAccount(arguments); gui && *gui != 0) {
            if (!becomeAccount(*gui)) {
                writeAll(stderr, "Could not change to the account of the domain.\n");
                return 1;
            }
            account = *gui;
        }
    }
    const auto environment
        = AppsStartupLaunchctl::Environment::forExecutable(nofollow::canonicalPath("/proc/self/exe"), account);
    if (!environment) {
        writeAll(stderr, "The account has no home folder.\n");
        return 1;
    }
    const AppsStartupLaunchctl::Output output = AppsStartupLaunchctl::run(arguments, *environment);
    writeAll(stdout, output.standardOutput);
    writeAll(stderr, output.standardError);
    return output.exitCode;
}
