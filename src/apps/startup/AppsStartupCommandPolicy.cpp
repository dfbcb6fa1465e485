/*
 * Decides whether a child command is one of the few launchctl or systemctl lines the startup
 * feature runs, and installs that decision as a rule of the shared allow list. recognizes picks
 * the tool by its executable path, then matches the arguments by count and position; a command
 * that fits no listed form is refused. startupRuntimeVariable serves both the code that builds a
 * systemctl command and the check here, so the two agree on its environment.
 * startupProductionRunner registers the rule before it creates the runner.
 */
#include "apps/startup/AppsStartupCommandPolicy.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupBackgroundEntries.h"
#include "apps/startup/AppsStartupCommand.h"
#include "apps/startup/AppsStartupFS.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"
#include "foundation/SystemTools.h"
#include "platform/HomeLayout.h"

#include <unistd.h>

namespace quarnvel::AppsStartupCommandPolicy {

namespace {

// The label after prefix, when the service target begins with it.
std::optional<std::string_view> labelAfter(std::string_view target, std::string_view prefix)
{
    // The result is a view into target and lives no longer than it. A target equal to the prefix,
    // such as "gui/1000/", gives an empty label, not nullopt, and leaves the verdict to the
    // caller's label check.
    if (!target.starts_with(prefix))
        return std::nullopt;
    return target.substr(prefix.size());
}

bool isAgentPlist(const std::string &path, const AppsStartupPaths &paths)
{
    const std::string name = lastPathComponent(path);
    const std::string parent = deletingLastPathComponent(path);
    // The parent must equal one of the two agent folders, so a plist in a subfolder or among the
    // daemons does not pass.
    return AppsFS::validAbsolute(path) && pathExtension(name) == "plist" && !name.starts_with('.')
        && (parent == paths.userAgents || parent == paths.localAgents);
}

// The user manager's lines of the unit switches: "--user", then enable, disable or mask with
// "--now", unmask, a state query, or a reload, each of one switchable unit.
bool isUserSystemctl(const ChildCommand &command, std::uint32_t uid)
{
    const std::vector<std::string> &arguments = command.arguments;
    // The environment must be exactly this one variable; an extra one is refused as well as a
    // missing one. The empty check has to come before arguments[0] is read.
    if (command.standardInput || command.outputLimit > maximumOutputBytes
        || command.environment != std::vector<std::string> {startupRuntimeVariable(uid)} || arguments.empty()
        || arguments[0] != "--user")
        return false;
    // isStartupUnitName refuses a leading "-", so a unit name cannot be read as an option.
    // Protected units are refused for state queries too.
    const auto unit
        = [&](const std::string &name) { return isStartupUnitName(name) && !AppsStartupFS::protection("", name); };
    // The exact count keeps the indexes in range and leaves no room for extra arguments. "--user
    // enable --now a.service" has four and passes; without "--now" it has three, where enable is
    // not listed.
    if (arguments.size() == 2)
        return arguments[1] == "daemon-reload";
    if (arguments.size() == 3)
        return (arguments[1] == "is-enabled" || arguments[1] == "is-active" || arguments[1] == "unmask")
            && unit(arguments[2]);
    if (arguments.size() == 4)
        return (arguments[1] == "enable" || arguments[1] == "disable" || arguments[1] == "mask")
            && arguments[2] == "--now" && unit(arguments[3]);
    return false;
}

} // namespace

bool recognizes(const ChildCommand &command, const AppsStartupPaths &paths, std::uint32_t uid)
{
    // Once the executable is systemctl, this answer is final. When the tool is not found, the
    // launchctl checks below decide.
    if (const auto systemctl = systemTool("/usr/bin/systemctl"); systemctl && command.executable == *systemctl)
        return isUserSystemctl(command, uid);
    // The empty check keeps a command with an empty executable from matching an unset launchctl
    // path.
    if (paths.launchctl.empty() || command.executable != paths.launchctl || command.standardInput
        || command.outputLimit > maximumOutputBytes)
        return false;
    const std::vector<std::string> &arguments = command.arguments;
    const std::string userTarget = "gui/" + std::to_string(uid);
    if (arguments.size() == 2) {
        const std::string &verb = arguments[0];
        const std::string &target = arguments[1];
        if (verb == "print-disabled")
            return target == userTarget || target == "system";
        if (verb == "print") {
            // Printing is allowed in both domains: for uid 1000, "gui/1000/a.b" and "system/a.b"
            // both leave the label "a.b".
            const auto label = labelAfter(target, userTarget + "/").or_else([&] { return labelAfter(target, "system/"); });
            return label && AppsStartupFS::validLabel(*label);
        }
        if (verb == "enable" || verb == "disable") {
            // Only the user's domain is tried for a change, so "system/a.b" gives no label and is
            // refused.
            const auto label = labelAfter(target, userTarget + "/");
            return label && AppsStartupFS::validLabel(*label) && !AppsStartupFS::protection("", *label);
        }
        return false;
    }
    if (arguments.size() == 3) {
        return (arguments[0] == "bootstrap" || arguments[0] == "bootout") && arguments[1] == userTarget
            && isAgentPlist(arguments[2], paths);
    }
    return false;
}

bool recognizes(const ChildCommand &command)
{
    return recognizes(command, AppsStartupPaths::production(), ::getuid());
}

void registerRule(CommandAllowList &allowList)
{
    // The one-argument overload looks up the paths and the user when a command is checked, so
    // nothing is captured at registration.
    allowList.setRule(CommandRule::appsStartup, [](const ChildCommand &command) { return recognizes(command); });
}

} // namespace quarnvel::AppsStartupCommandPolicy

namespace quarnvel {

// isUserSystemctl compares this string exactly, so a command must be built with the same uid it is
// checked against. Without a private runtime folder, uid 1000 gives
// "XDG_RUNTIME_DIR=/run/user/1000".
std::string startupRuntimeVariable(std::uint32_t uid)
{
    // Where logind makes it when the session did not say.
    return "XDG_RUNTIME_DIR=" + privateRuntimeFolder(uid).value_or("/run/user/" + std::to_string(uid));
}

std::shared_ptr<const ChildProcessRunning> startupProductionRunner()
{
    // Set before the runner is handed out, so that its first startup command already finds the
    // rule.
    AppsStartupCommandPolicy::registerRule(*CommandAllowList::shared());
    return std::make_shared<const ChildProcessRunner>(ChildProcessRunner::production());
}

} // namespace quarnvel
