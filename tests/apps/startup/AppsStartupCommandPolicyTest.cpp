/*
 * Holds the command policy to tables of whole command lines: each case is a ChildCommand with the
 * answer recognizes() must give for one set of paths and one uid. The first table covers
 * launchctl, the second the lines startupSystemctlCommand builds for the user's service manager.
 * Several refused lines differ from an admitted one in a single point, so the refusal can be put
 * down to that point. The last test registers the rule in the shared allow list and asks through
 * that list, with the paths and uid of the running process.
 */
#include "apps/startup/AppsStartupCommandPolicy.h"

#include "apps/startup/AppsStartupCommand.h"
#include "foundation/CommandAllowList.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace quarnvel::test {
namespace {

const AppsStartupPaths paths = AppsStartupPaths::forHome("/home/u", "/opt/quarnvel/quarnvel-launchctl");
// A fixed home and uid keep the tables independent of the account running them: gui/501 is the
// user's own domain, gui/502 is someone else's.
constexpr std::uint32_t uid = 501;

// Besides the arguments, a case can change only the output limit: the default is 256 KiB, 1 MiB is
// still admitted and 2 MiB is refused.
ChildCommand line(std::vector<std::string> arguments, std::int64_t limit = 262'144)
{
    return {paths.launchctl, std::move(arguments), 15, limit, std::nullopt};
}

TEST(AppsStartupCommandPolicyTest, AdmitsExactlyTheFeaturesLines)
{
    struct Case {
        const char *name;
        ChildCommand command;
        bool admitted;
    };
    ChildCommand withInput = line({"print-disabled", "gui/501"});
    // Setting the field at all is enough to be refused; line() leaves it at nullopt.
    withInput.standardInput = "";
    ChildCommand otherTool = line({"print-disabled", "gui/501"});
    otherTool.executable = "/usr/bin/launchctl";
    // Reading is wider than changing. print may name a system service or a protected label, while
    // enable and disable need an unprotected label in the user's domain. bootout and bootstrap
    // take the bare domain and a plist directly inside one of the two agent folders; a "..", a
    // subfolder or an upper-case ending is refused.
    const Case cases[] = {
        {"system listing", line({"print-disabled", "system"}), true},
        {"user listing", line({"print-disabled", "gui/501"}), true},
        {"1 MiB output", line({"print-disabled", "system"}, 1'048'576), true},
        {"2 MiB output", line({"print-disabled", "system"}, 2'097'152), false},
        {"other executable", otherTool, false},
        {"empty input", withInput, false},
        {"other user's listing", line({"print-disabled", "gui/502"}), false},
        {"print user", line({"print", "gui/501/com.example.agent"}), true},
        {"print system", line({"print", "system/com.example.daemon"}), true},
        {"print other user", line({"print", "gui/502/com.example.agent"}), false},
        {"print bare domain", line({"print", "gui/501"}), false},
        {"print invalid label", line({"print", "gui/501/nodot"}), false},
        {"print protected", line({"print", "gui/501/com.crowdstrike.falcon"}), true},
        {"enable user", line({"enable", "gui/501/com.example.agent"}), true},
        {"disable user", line({"disable", "gui/501/com.example.agent"}), true},
        {"disable system", line({"disable", "system/com.example.daemon"}), false},
        {"disable protected", line({"disable", "gui/501/com.crowdstrike.falcon"}), false},
        {"enable macOS", line({"enable", "gui/501/com.apple.x"}), false},
        {"kickstart", line({"kickstart", "gui/501/com.example.agent"}), false},
        {"Print", line({"Print", "gui/501/com.example.agent"}), false},
        {"bootout home agent", line({"bootout", "gui/501", "/home/u/Library/LaunchAgents/com.example.agent.plist"}), true},
        {"bootstrap local agent", line({"bootstrap", "gui/501", "/Library/LaunchAgents/com.example.agent.plist"}), true},
        {"bootout daemon", line({"bootout", "gui/501", "/Library/LaunchDaemons/com.example.d.plist"}), false},
        {"bootout system", line({"bootout", "system", "/Library/LaunchAgents/com.example.agent.plist"}), false},
        {"bootout service", line({"bootout", "gui/501/com.example.agent"}), false},
        {"bootout hidden", line({"bootout", "gui/501", "/Library/LaunchAgents/.x.plist"}), false},
        {"bootout subfolder", line({"bootout", "gui/501", "/Library/LaunchAgents/sub/x.plist"}), false},
        {"bootout upper case", line({"bootout", "gui/501", "/Library/LaunchAgents/x.PLIST"}), false},
        {"bootout dot dot", line({"bootout", "gui/501", "/Library/LaunchAgents/../LaunchAgents/x.plist"}), false},
        {"bootout through a link", line({"bootout", "gui/501", "/home/link/Library/LaunchAgents/x.plist"}), false},
        {"four arguments", line({"bootout", "gui/501", "/Library/LaunchAgents/x.plist", "x"}), false},
        {"no arguments", line({}), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsStartupCommandPolicy::recognizes(c.command, paths, uid), c.admitted) << c.name;
}

// The unit switches' lines: the user's manager, one switchable unit, the runtime folder
// the engine hands over and nothing else.
TEST(AppsStartupCommandPolicyTest, AdmitsTheUnitSwitchesLinesOfTheUsersManager)
{
    AppsStartupConfiguration configuration;
    configuration.uid = uid;
    configuration.systemctl = "/usr/bin/systemctl";
    // The builder puts --user in front and adds the runtime folder to the environment, so the
    // cases hold only what follows: {"daemon-reload"} becomes {"--user", "daemon-reload"}, as the
    // last check of this test confirms.
    const auto unit = [&](std::vector<std::string> arguments) {
        return startupSystemctlCommand(configuration, std::move(arguments));
    };
    struct Case {
        const char *name;
        ChildCommand command;
        bool admitted;
    };
    ChildCommand otherTool = unit({"is-enabled", "a.service"});
    otherTool.executable = "/bin/systemctl";
    ChildCommand otherRuntime = unit({"is-enabled", "a.service"});
    otherRuntime.environment = {"XDG_RUNTIME_DIR=/run/user/502"};
    // The right variable is still there; one more beside it is enough to be refused.
    ChildCommand moreVariables = unit({"is-enabled", "a.service"});
    moreVariables.environment.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=/tmp/bus");
    ChildCommand noVariable = unit({"is-enabled", "a.service"});
    noVariable.environment.clear();
    ChildCommand system = unit({"is-enabled", "a.service"});
    // Index 0 holds the --user that the builder put there.
    system.arguments[0] = "--system";
    // --now has its place directly after the verb: enable, disable and mask need it, unmask must
    // not have it. The unit must be a single plain service, timer, socket or path; templates,
    // instances, targets, options and file paths are refused, and so is a protected name.
    const Case cases[] = {
        {"disable now", unit({"disable", "--now", "a.service"}), true},
        {"enable timer now", unit({"enable", "--now", "a.timer"}), true},
        {"state", unit({"is-enabled", "a.socket"}), true},
        {"activity", unit({"is-active", "a.path"}), true},
        {"reload", unit({"daemon-reload"}), true},
        {"enable without now", unit({"enable", "a.service"}), false},
        {"now elsewhere", unit({"enable", "a.service", "--now"}), false},
        {"another word in now's place", unit({"enable", "--global", "a.service"}), false},
        {"two units", unit({"disable", "--now", "a.service", "b.service"}), false},
        {"template", unit({"enable", "--now", "a@.service"}), false},
        {"instance", unit({"enable", "--now", "a@x.service"}), false},
        {"option as unit", unit({"is-active", "--global"}), false},
        {"path as unit", unit({"is-active", "/etc/a.service"}), false},
        {"target", unit({"enable", "--now", "default.target"}), false},
        {"protected", unit({"disable", "--now", "crowdstrike.service"}), false},
        {"mask without now", unit({"mask", "a.service"}), false},
        {"mask now", unit({"mask", "--now", "a.service"}), true},
        {"unmask", unit({"unmask", "a.socket"}), true},
        {"unmask now", unit({"unmask", "--now", "a.socket"}), false},
        {"start", unit({"start", "a.service"}), false},
        {"system manager", system, false},
        {"other executable", otherTool, false},
        {"other user's runtime folder", otherRuntime, false},
        {"another variable", moreVariables, false},
        {"no runtime folder", noVariable, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(AppsStartupCommandPolicy::recognizes(c.command, paths, uid), c.admitted) << c.name;
    EXPECT_EQ(unit({"daemon-reload"}).arguments, (std::vector<std::string> {"--user", "daemon-reload"}));
}

TEST(AppsStartupCommandPolicyTest, TheRegisteredRuleAdmitsTheProductionTable)
{
    // The rule has to be in the list before permits() is asked below. shared() is called again
    // further down and must give a list that has the rule registered here.
    AppsStartupCommandPolicy::registerRule(*CommandAllowList::shared());
    const AppsStartupPaths production = AppsStartupPaths::production();
    EXPECT_EQ(production.launchctl, AppsStartupPaths::launchctlBesideExecutable());
    EXPECT_TRUE(production.launchctl.ends_with("/quarnvel-launchctl"));
    EXPECT_EQ(production.userAgents, AppsStartupPaths::canonicalHome() + "/Library/LaunchAgents");
    // The rule answers for the running process, so the domain needs the real uid and not the 501
    // of the tables above.
    const std::string user = "gui/" + std::to_string(::getuid());
    const std::vector<std::vector<std::string>> lines {
        {"print-disabled", user},
        {"print-disabled", "system"},
        {"print", user + "/com.example.agent"},
        {"print", "system/com.example.daemon"},
        {"enable", user + "/com.example.agent"},
        {"disable", user + "/com.example.agent"},
        {"bootstrap", user, production.userAgents + "/com.example.agent.plist"},
        {"bootout", user, production.localAgents + "/com.example.agent.plist"},
    };
    const auto allowList = CommandAllowList::shared();
    for (const auto &arguments : lines) {
        const ChildCommand command {production.launchctl, arguments, 15, 262'144, std::nullopt};
        // recognizes() asks this one rule by name, permits() asks the list without naming a rule;
        // both have to admit the line.
        EXPECT_TRUE(allowList->recognizes(CommandRule::appsStartup, command)) << arguments[0];
        EXPECT_TRUE(allowList->permits(command)) << arguments[0];
        ChildCommand elsewhere = command;
        // The same arguments under another program are refused, so the arguments alone don't open
        // a line.
        elsewhere.executable = "/bin/launchctl";
        EXPECT_FALSE(allowList->permits(elsewhere)) << arguments[0];
    }
    // Both lines name the right program. The first is refused for a plist from the daemons folder,
    // the second for enabling a service in the system domain.
    EXPECT_FALSE(allowList->permits({production.launchctl, {"bootout", user, production.localDaemons + "/x.y.plist"}, 15,
        262'144, std::nullopt}));
    EXPECT_FALSE(allowList->permits({production.launchctl, {"enable", "system/com.example.daemon"}, 15, 262'144, std::nullopt}));
}

} // namespace
} // namespace quarnvel::test
