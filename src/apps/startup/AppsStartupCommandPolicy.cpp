#include "apps/startup/AppsStartupCommandPolicy.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartupCommand.h"
#include "apps/startup/AppsStartupFS.h"
#include "foundation/ChildProcessRunner.h"
#include "foundation/CommandAllowList.h"

#include <unistd.h>

namespace quarnvel::AppsStartupCommandPolicy {

namespace {

// The label after prefix, when the service target begins with it.
std::optional<std::string_view> labelAfter(std::string_view target, std::string_view prefix)
{
    if (!target.starts_with(prefix))
        return std::nullopt;
    return target.substr(prefix.size());
}

bool isAgentPlist(const std::string &path, const AppsStartupPaths &paths)
{
    const std::string name = lastPathComponent(path);
    const std::string parent = deletingLastPathComponent(path);
    return AppsFS::validAbsolute(path) && pathExtension(name) == "plist" && !name.starts_with('.')
        && (parent == paths.userAgents || parent == paths.localAgents);
}

} // namespace

bool recognizes(const ChildCommand &command, const AppsStartupPaths &paths, std::uint32_t uid)
{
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
            const auto label = labelAfter(target, userTarget + "/").or_else([&] { return labelAfter(target, "system/"); });
            return label && AppsStartupFS::validLabel(*label);
        }
        if (verb == "enable" || verb == "disable") {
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
    allowList.setRule(CommandRule::appsStartup, [](const ChildCommand &command) { return recognizes(command); });
}

} // namespace quarnvel::AppsStartupCommandPolicy

namespace quarnvel {

std::shared_ptr<const ChildProcessRunning> startupProductionRunner()
{
    AppsStartupCommandPolicy::registerRule(*CommandAllowList::shared());
    return std::make_shared<const ChildProcessRunner>(ChildProcessRunner::production());
}

} // namespace quarnvel
