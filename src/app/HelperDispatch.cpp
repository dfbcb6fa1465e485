/*
 * Runs the process as a command-line helper when its first argument starts with a known prefix,
 * and hands back that helper's exit code. For other command lines it returns nothing, so the
 * caller can carry on.
 */
#include "app/HelperDispatch.h"

#include "clean/system/CleanSystemAdminCLI.h"
#include "foundation/CommandAllowList.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace quarnvel {

namespace {

using HelperEntry = int (*)(std::span<char *const> arguments);

int cleanHelperEntry(std::span<char *const> arguments)
{
    const CleanSystemAdminCLI::Context context = CleanSystemAdminCLI::Context::production();
    // Nothing the invoking account set may steer the root side.
    ::clearenv();
    // The rule keeps its own copy of the context, because it can be asked after this function's
    // local is gone.
    CommandAllowList::shared()->setRule(CommandRule::rootLogErase,
        [context](const OptimizeCommand &command) { return CleanSystemAdminCLI::recognizesRootLogErase(command, context); });
    std::vector<std::string> words;
    // A null argument becomes an empty word, so the later ones keep their positions.
    for (const char *argument : arguments)
        words.emplace_back(argument ? argument : "");
    // A request that is not recognized ends with 64, the usage error the desktop entry returns
    // too.
    return CleanSystemAdminCLI::runIfRequested(words, context).value_or(64);
}

int desktopHelperEntry(std::span<char *const>)
{
    // No desktop helper is installed yet: every request is a usage error.
    std::fputs("quarnvel: the desktop helper was given no request\n", stderr);
    return 64;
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
    // The first entry is the program's name, so a request needs at least two.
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
