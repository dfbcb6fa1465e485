#pragma once

#include "foundation/ChildProcessRunning.h"
#include "privileged/PackageRouteScript.h"
#include "support/TemporaryFolder.h"

#include <memory>
#include <string>
#include <vector>

namespace quarnvel::test {

// Stand-ins for apt-get, dpkg-query and flatpak in a fixture folder, and a pkexec that runs
// its command as the caller. Each tool logs its name, its arguments in brackets and its
// DEBIAN_FRONTEND to "log", prints the output set for its key and exits with its status.
// Keys: apt-get "simulate-remove", "simulate-install", "remove", "install", "update";
// dpkg-query "status"; flatpak "list", "uninstall", "update".
struct PackageToolsFixture {
    TemporaryFolder folder;
    std::string root;
    PackageTools tools;
    std::string prompt;
    std::shared_ptr<const ChildProcessRunning> runner; // confined to the fixture's executables

    PackageToolsFixture();

    void answer(const std::string &tool, const std::string &key, const std::string &output, int status = 0) const;
    [[nodiscard]] std::vector<std::string> log() const;
};

} // namespace quarnvel::test
