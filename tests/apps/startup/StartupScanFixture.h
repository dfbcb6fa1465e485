/*
 * Lets startup scans run against launchd answers written by the test instead of a real service
 * manager. A test builds a table of answers, often starting from the two print-disabled replies,
 * and turns it into a scripted runner. It then passes that runner to the fixture, which combines
 * it with three launchd roots inside the fixture tree. Afterwards the recorded commands can be
 * read back as lines in the same form as the table keys.
 */
#pragma once

#include "StartupFixture.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupPaths.h"
#include "support/ScriptedRunner.h"

#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace quarnvel::test {

// Answers launchctl lines by their arguments joined with spaces; a line not in the table
// exits 113 with launchd's not-found text, and every line is recorded.
inline std::shared_ptr<ScriptedRunner> scriptedLaunchctl(std::map<std::string, ChildCommandResult> answers)
{
    return std::make_shared<ScriptedRunner>(
        [answers = std::move(answers)](const ChildCommand &command, std::stop_token)
            -> std::expected<ChildCommandResult, ChildCommandError> {
            std::string line;
            for (const std::string &argument : command.arguments)
                line += (line.empty() ? "" : " ") + argument;
            // The key is the arguments alone, without the program path: the arguments
            // print-disabled and system look up "print-disabled system".
            if (const auto found = answers.find(line); found != answers.end())
                return found->second;
            // The name reported is what follows the last slash of the second argument:
            // "gui/1000/com.example.a" gives "com.example.a". Without a slash, rfind returns npos,
            // adding 1 wraps to 0 and the whole argument is used.
            const std::string target = command.arguments.size() > 1 ? command.arguments[1] : "";
            return ChildCommandResult {113, "", "Could not find service \"" + target.substr(target.rfind('/') + 1) + "\"\n"};
        });
}

// Joins arguments just as scriptedLaunchctl does; change both together, or recorded lines stop
// matching table keys.
inline std::vector<std::string> commandLines(const ScriptedRunner &runner)
{
    std::vector<std::string> lines;
    for (const ChildCommand &command : runner.commands()) {
        std::string line;
        for (const std::string &argument : command.arguments)
            line += (line.empty() ? "" : " ") + argument;
        lines.push_back(line);
    }
    return lines;
}

inline ChildCommandResult exited(int code, std::string out = {}, std::string err = {})
{
    return {code, std::move(out), std::move(err), false, false, false};
}

// The account's agents, a local agents folder and a daemons folder, all inside the
// fixture and owned by the test account, as the three launchd roots.
class StartupScanFixture : public StartupFixture {
public:
    explicit StartupScanFixture(const std::string &place = {})
        : StartupFixture(place)
    {
        makeFolder("Library/LaunchAgents", 0755);
        makeFolder("Library/LaunchDaemons", 0755);
    }

    [[nodiscard]] std::string user() const { return "gui/" + std::to_string(::getuid()); }
    [[nodiscard]] std::string localAgents() const { return root() + "/Library/LaunchAgents"; }
    [[nodiscard]] std::string daemons() const { return root() + "/Library/LaunchDaemons"; }

    [[nodiscard]] AppsStartupConfiguration scanConfiguration() const
    {
        AppsStartupConfiguration configuration = startupConfiguration();
        const auto uid = static_cast<std::uint32_t>(::getuid());
        // The daemons root has the system domain but still expects the test uid as owner, because
        // the test process creates that folder too.
        configuration.roots = {agentRoot(), {localAgents(), AppsStartupDomain::gui(uid), uid},
            {daemons(), AppsStartupDomain::system(), uid}};
        configuration.launchctl = "/fixture/launchctl";
        return configuration;
    }

    // A scan with no background records.
    [[nodiscard]] AppsStartup startup(std::shared_ptr<const ChildProcessRunning> runner) const
    {
        AppsStartup startup;
        startup.configuration = scanConfiguration();
        startup.runner = std::move(runner);
        // Access is reported as available while the inventory itself is absent, so nothing here
        // depends on the host's background items.
        startup.backgroundInventory = [](std::stop_token) {
            return AppsStartup::BackgroundInventory {std::nullopt, AppsStartupBackgroundAccess::available()};
        };
        return startup;
    }

    // Both domains verified with these overrides.
    [[nodiscard]] std::map<std::string, ChildCommandResult> verified(
        const std::string &userRows = {}, const std::string &systemRows = {}) const
    {
        // Rows must end with their own newline, since the closing brace is appended directly after
        // them.
        return {{"print-disabled " + user(), exited(0, "disabled services = {\n" + userRows + "}\n")},
            {"print-disabled system", exited(0, "disabled services = {\n" + systemRows + "}\n")}};
    }

    // An installed application at relative, as the Apps inventory lists it.
    [[nodiscard]] AppsApplication application(const std::string &relative) const
    {
        AppsApplication application;
        application.id = application.url = root() + "/" + relative;
        application.displayName = deletingPathExtension(lastPathComponent(relative));
        return application;
    }

    void writePlist(const std::string &relative, const PlistValue::Dictionary &keys, unsigned mode = 0644) const
    {
        writeFile(relative, serializePropertyList(PlistValue(keys), PropertyListFormat::xml), mode);
    }
};

} // namespace quarnvel::test
