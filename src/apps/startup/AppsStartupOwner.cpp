/*
 * Links a startup item's program to the installed application it belongs to and picks the name to
 * show for it, falling back to the item's label where the program tells nothing better.
 */
#include "apps/inventory/AppsDisplayName.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/startup/AppsStartup.h"
#include "apps/startup/AppsStartupText.h"

namespace quarnvel {

std::optional<AppsApplication> AppsStartup::owner(
    const std::optional<std::string> &program, const std::vector<AppsApplication> &applications)
{
    if (!program)
        return std::nullopt;
    const AppsApplication *best = nullptr;
    std::size_t bestLength = 0;
    for (const AppsApplication &app : applications) {
        if (app.url != *program && !AppsFS::isWithin(*program, app.url))
            continue;
        const std::size_t length = startupCharacterCount(app.url);
        // The deepest enclosing app wins, so a helper app nested in another owns its own program;
        // on equal lengths the earlier app stays.
        if (!best || length > bestLength) {
            best = &app;
            bestLength = length;
        }
    }
    return best ? std::optional(*best) : std::nullopt;
}

std::string AppsStartup::displayName(
    const std::string &label, const std::optional<std::string> &program, const std::optional<AppsApplication> &owner)
{
    if (!program)
        return label;
    if (owner && *program == owner->url)
        return AppsDisplayName::read(*owner);
    if (program->starts_with('/')) {
        const std::string name = lastPathComponent(*program);
        // These names say nothing about the item: one that starts /bin/sh shows its label instead.
        static constexpr std::string_view launchers[] = {"sh", "bash", "zsh", "env", "true", "false"};
        if (!name.empty() && std::find(std::begin(launchers), std::end(launchers), name) == std::end(launchers))
            return name;
    }
    return label;
}

} // namespace quarnvel
