#include "app/HelperDispatch.h"

#include <cstdio>

namespace quarnvel {

namespace {

using HelperEntry = int (*)(std::span<char *const> arguments);

int cleanHelperEntry(std::span<char *const>)
{
    std::fputs("quarnvel: the clean helper was given no operation\n", stderr);
    return 64;
}

int desktopHelperEntry(std::span<char *const>)
{
    std::fputs("quarnvel: the desktop helper was given no request\n", stderr);
    return 78;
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
