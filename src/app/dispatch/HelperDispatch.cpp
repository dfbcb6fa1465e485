/*
 * Sends a command line whose argument 1 starts with a known prefix to the matching helper and
 * returns that helper's exit code. Any other command line yields nothing, which lets the caller
 * start the application. Both entries turn the raw arguments into strings before their
 * command-line class reads them.
 */
#include "app/dispatch/HelperDispatch.h"

#include "clean/system/CleanSystemAdminCLI.h"
#include "desktoptools/helper/DesktopToolsCLI.h"
#include "foundation/CommandAllowList.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace quarnvel {

namespace {

using HelperEntry = int (*)(std::span<char *const> arguments);

std::vector<std::string> words(std::span<char *const> arguments)
{
    // A null argument becomes an empty string, because a std::string must not be built from null
    // and the later arguments have to keep their positions.
    std::vector<std::string> result;
    for (const char *argument : arguments)
        result.emplace_back(argument ? argument : "");
    return result;
}

int cleanHelperEntry(std::span<char *const> arguments)
{
    const CleanSystemAdminCLI::Context context = CleanSystemAdminCLI::Context::production();
    // Nothing the invoking account set may steer the root side.
    ::clearenv();
    CommandAllowList::shared()->setRule(CommandRule::rootLogErase, [context](const ChildCommand &command) {
        return CleanSystemAdminCLI::recognizesRootLogErase(command, context);
    });
    // A request that runIfRequested does not take ends with exit code 64.
    return CleanSystemAdminCLI::runIfRequested(words(arguments), context).value_or(64);
}

int desktopHelperEntry(std::span<char *const> arguments)
{
    return DesktopToolsCLI::runProcess(words(arguments));
}

struct HelperRoute {
    std::string_view prefix;
    HelperEntry entry;
};

constexpr HelperRoute helperRoutes[] = {
    {"--quarnvel-desktop", desktopHelperEntry},
    {"--quarnvel-clean-admin", cleanHelperEntry},
};

} // namespace

std::optional<int> dispatchHelperCommandLine(std::span<char *const> arguments)
{
    if (arguments.size() < 2 || !arguments[1])
        return std::nullopt;
    const std::string_view first = arguments[1];
    for (const HelperRoute &route : helperRoutes) {
        if (first.starts_with(route.prefix))
            return route.entry(arguments);
    }
    return std::nullopt;
}

} // namespace quarnvel
