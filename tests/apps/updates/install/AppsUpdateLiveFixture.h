#pragma once

#include "apps/updates/check/AppsUpdateHosts.h"
#include "apps/updates/install/AppsUpdateEnvironmentLive.h"
#include "support/HttpsTestServer.h"
#include "support/TemporaryFolder.h"

#include <string>
#include <unistd.h>

namespace quarnvel::test {

// The live loader and launcher as tests run them: the loopback server's transport, and a
// fake Homebrew under a prefix of its own with a private temporary folder.
struct LiveUpdateWorld {
    TemporaryFolder prefix;
    AppsUpdateProcessPolicy policy;
    AppsUpdateLoaderConfiguration loader = AppsUpdateLoaderConfiguration::production();

    LiveUpdateWorld(const HttpsTestServer &server, const std::string &home)
    {
        prefix.makeFolder("tmp", 0700);
        policy.root = prefix.path();
        policy.temporaryFolder = prefix / "tmp";
        policy.home = home;
        policy.user = "tester";
        policy.uid = ::getuid();
        loader.transport = server.transport();
    }

    void writeBrew(const std::string &script) const { prefix.writeFile("opt/homebrew/bin/brew", script, 0755); }
    [[nodiscard]] std::string brewPath() const { return prefix / "opt/homebrew/bin/brew"; }

    [[nodiscard]] AppsUpdateEnvironment environment() const
    {
        AppsUpdateEnvironment environment = liveUpdateEnvironment(loader, [policy = policy] { return policy; });
        environment.brewPaths = policy.brewPaths();
        environment.country = "us";
        return environment;
    }
    // Every outside service on the loopback server's names.
    [[nodiscard]] static AppsUpdateHosts hosts()
    {
        return {"updates.test", "mirror.test", "updates.test", "updates.test", "updates.test"};
    }
};

} // namespace quarnvel::test
