/*
 * Builds the folder and process-table paths of a System Data run, below a fixture root when there
 * is one, and finds an item's source by building those same paths again and comparing.
 */
#include "clean/engine/CleanSystemConfiguration.h"

#include "clean/engine/CleanItem.h"
#include "foundation/FileUrl.h"

namespace quarnvel {

std::string CleanSystemConfiguration::url(CleanSystemSourceID source) const
{
    const std::string root = fixtureRoot ? withoutTrailingSlashes(*fixtureRoot) : "";
    // A fixture root of "/" counts as empty, so the result is "/var/log" and not "//var/log".
    return (root == "/" ? "" : root) + std::string(cleanSystemSource(source).folder);
}

std::string CleanSystemConfiguration::procRoot() const
{
    const std::string root = fixtureRoot ? withoutTrailingSlashes(*fixtureRoot) : "";
    return (root == "/" ? "" : root) + "/proc";
}

std::optional<CleanSystemSourceID> CleanSystemConfiguration::source(const CleanItem &item) const
{
    if (item.category != CleanCategory::systemData)
        return std::nullopt;
    for (const CleanSystemSource &candidate : cleanSystemSources()) {
        const std::string folder = url(candidate.id);
        if (item.id == "systemData:" + folder && item.url == folder)
            return candidate.id;
    }
    return std::nullopt;
}

} // namespace quarnvel
