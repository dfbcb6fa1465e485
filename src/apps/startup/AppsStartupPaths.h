#pragma once

#include <string>

namespace quarnvel {

// Every launchd path the startup feature uses, in one table: the scan's folders, the
// allow rule, the execution and the root script all read it from here.
struct AppsStartupPaths {
    static constexpr const char *launchctlName = "quarnvel-launchctl";

    std::string userAgents; // <home>/Library/LaunchAgents
    std::string localAgents; // /Library/LaunchAgents
    std::string localDaemons; // /Library/LaunchDaemons
    std::string launchctl; // the program that answers for "/bin/launchctl"
    std::string library = "/Library"; // the system folder both local launchd folders are in

    [[nodiscard]] static AppsStartupPaths forHome(const std::string &home, std::string launchctl);
    // The account's canonical home from the password database, and the launchd stand-in
    // installed beside this program.
    [[nodiscard]] static AppsStartupPaths production();
    // The account's home from the password database with every link resolved; "" when unknown.
    [[nodiscard]] static std::string canonicalHome();
    // quarnvel-launchctl in the folder of /proc/self/exe.
    [[nodiscard]] static std::string launchctlBesideExecutable();

    // Where the launchd stand-in keeps each domain's jobs and overrides.
    static constexpr const char *systemStateFolder = "/var/lib/quarnvel/launchd";
    [[nodiscard]] static std::string userStateFolder(const std::string &home);
};

} // namespace quarnvel
