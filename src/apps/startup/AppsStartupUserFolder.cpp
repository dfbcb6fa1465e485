/*
 * Opens an account folder by walking down from a trusted base, the home or else the config or data
 * folder, one name at a time without following links. The base is resolved and opened first,
 * missing names are made if asked, and then the whole chain is opened in a single walk that
 * decides the result. A failed walk is sorted into refused, absent or a filesystem error.
 */
#include "apps/startup/AppsStartupUserFolder.h"

#include "platform/NoFollowPath.h"
#include "platform/PathNames.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <cerrno>
#include <fcntl.h>
#include <span>
#include <vector>

namespace quarnvel {

namespace {

const AppsError outside = AppsError::refused(startupOutsideFolders);

PathStepResult<UniqueFd> openNames(int homeFd, std::span<const std::string> names)
{
    return nofollow::openBeneath(homeFd, names, MountRule::mayCross, "home folder");
}

// Whether one of the names, walked from the home, is a link: where a walk that follows none stops.
bool linkOnTheWay(int homeFd, const std::vector<std::string> &names)
{
    // Checks each longer prefix in turn, such as .config and then .config/autostart, and gives up
    // at the first name that cannot be read, since nothing below it can be reached.
    std::string walked;
    for (const std::string &name : names) {
        walked = walked.empty() ? name : walked + "/" + name;
        const auto info = sys::statAt(homeFd, walked);
        if (!info)
            return false;
        if (info->isSymlink())
            return true;
    }
    return false;
}

} // namespace

AppsResult<std::optional<AppsStartupUserFolder>> AppsStartupUserFolder::open(
    const AppsStartupBackgroundItems::Sources &sources, const std::string &folder, bool create)
{
    const auto below = [&](const std::string &base) { return !base.empty() && path::isBelow(folder, base); };
    // The home wins when several bases contain the folder. The data folder is only the fallback
    // here, so the next test still has to confirm it.
    const std::string &home = below(sources.home) ? sources.home : below(sources.config) ? sources.config : sources.data;
    if (!below(home))
        return std::unexpected(outside);
    // Links in the base itself are resolved and accepted; only the names below it are held to the
    // rule against links.
    const std::string canonicalHome = nofollow::canonicalPath(home);
    auto homeFd = sys::openat(AT_FDCWD, canonicalHome, O_RDONLY | O_DIRECTORY);
    if (!homeFd) {
        const int code = homeFd.error().code;
        // A missing base means no folder when only looking. With create it is an error, because
        // the base itself is not made here.
        if (!create && (code == ENOENT || code == ENOTDIR))
            return std::nullopt;
        return std::unexpected(AppsError::filesystem("Cannot open the startup folder.", code));
    }
    // With home /home/a and folder /home/a/.config/autostart, the names are .config and autostart.
    const std::vector<std::string> names = nofollow::pathComponents(std::string_view(folder).substr(home.size()));
    if (!nofollow::areSafeComponents(names))
        return std::unexpected(outside);
    // Each round walks again to the parent, so a name is made only inside a folder reached without
    // links. EEXIST passes here because the final walk judges whatever already has that name.
    for (std::size_t depth = 0; create && depth < names.size(); ++depth) {
        auto parent = openNames(homeFd->get(), std::span(names).first(depth));
        if (!parent)
            break; // said below
        if (auto made = sys::mkdirat(parent->get(), names[depth], 0700); !made && made.error().code != EEXIST)
            return std::unexpected(AppsError::filesystem("Cannot create the startup folder.", made.error().code));
    }
    auto opened = openNames(homeFd->get(), names);
    if (opened) {
        std::string path = canonicalHome;
        for (const std::string &name : names)
            path = appendingPath(path, name);
        return AppsStartupUserFolder {std::move(*opened), std::move(path)};
    }
    const int code = opened.error().code;
    // The link test comes before the ENOENT and ENOTDIR test, so a link that stopped the walk with
    // one of those codes is refused and not reported as absent.
    if (opened.error().reason != PathStepError::Reason::system || linkOnTheWay(homeFd->get(), names))
        return std::unexpected(outside);
    if (code == ENOENT || code == ENOTDIR)
        return std::nullopt;
    return std::unexpected(AppsError::filesystem("Cannot open the startup folder.", code));
}

} // namespace quarnvel
