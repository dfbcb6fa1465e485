/*
 * Gives a test its own launchd agents folder and a startup configuration confined to it. The
 * constructor creates the folder, and the configuration names it as its one launchd root. The
 * write and read helpers use the same path, so a test can plant an agent, run startup code and
 * compare the bytes left behind.
 */
#pragma once

#include "../inventory/AppsFixture.h"
#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupFS.h"

#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace quarnvel::test {

// A private Apps namespace with the account's agent folder "home/Library/LaunchAgents".
class StartupFixture : public AppsFixture {
public:
    explicit StartupFixture(const std::string &place = {})
        : AppsFixture(place)
    {
        makeFolder("home/Library/LaunchAgents", 0755);
    }

    [[nodiscard]] std::string agents() const { return home() + "/Library/LaunchAgents"; }
    [[nodiscard]] AppsStartupRoot agentRoot() const
    {
        // Domain and expected owner both use the uid of the running process, which is also the one
        // creating the folder.
        return {agents(), AppsStartupDomain::gui(::getuid()), static_cast<std::uint32_t>(::getuid())};
    }

    [[nodiscard]] AppsStartupConfiguration startupConfiguration() const
    {
        AppsStartupConfiguration configuration;
        configuration.home = home();
        configuration.uid = ::getuid();
        configuration.roots = {agentRoot()};
        configuration.fixtureRoot = root();
        // The clock stands still, so values derived from it repeat between runs.
        configuration.now = [] { return Date {} + std::chrono::seconds(1'800'000'000); };
        return configuration;
    }

    [[nodiscard]] std::string readAgent(const std::string &name = "com.example.a.plist") const
    {
        std::ifstream file(agents() + "/" + name, std::ios::binary);
        // A missing agent reads as an empty string, not as an error.
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }

    // An agent property list "home/Library/LaunchAgents/<name>" of these keys.
    void writeAgent(const std::string &name, const PlistValue::Dictionary &keys, unsigned mode = 0644) const
    {
        writeFile("home/Library/LaunchAgents/" + name, serializePropertyList(PlistValue(keys), PropertyListFormat::xml),
            mode);
    }
};

} // namespace quarnvel::test
