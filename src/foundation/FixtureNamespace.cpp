/*
 * Decides whether a path is an acceptable fixture root and returns the first reason against it, or
 * nothing. refusal() goes from the cheap test to the costly ones: the name as text, then the
 * folder opened without following links, then its owner, mode and marker, then its home. The later
 * checks use the opened descriptor instead of the path, so they all concern the same folder.
 */
#include "foundation/FixtureNamespace.h"

#include "foundation/Uuid.h"
#include "platform/NoFollowPath.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr std::string_view fixturePrefix = "QuarnvelAppsFixture-";

} // namespace

std::optional<std::string_view> FixtureNamespace::nameRefusal(std::string_view name)
{
    if (!name.starts_with(fixturePrefix) || !Uuid::fromString(name.substr(fixturePrefix.size())))
        return "The fixture namespace needs its own UUID.";
    return std::nullopt;
}

std::optional<std::string_view> FixtureNamespace::folderRefusal(int folderFd)
{
    const auto folderStat = sys::fstat(folderFd);
    // Any permission bit for group or others refuses: mode 0700 passes, 0750 does not.
    if (!folderStat || folderStat->owner != ::getuid() || (folderStat->mode & 077) != 0)
        return "The fixture namespace is not privately owned.";
    // O_NOFOLLOW makes a symbolic link fail to open, and O_NONBLOCK keeps a FIFO of this name from
    // blocking the call.
    auto marker = sys::openat(folderFd, ".fixture-owner", O_RDONLY | O_NONBLOCK | O_NOFOLLOW);
    if (!marker)
        return "The fixture ownership marker is missing.";
    const auto markerStat = sys::fstat(marker->get());
    // A link count of one rules out a marker that also has another name. Only the metadata counts;
    // the content is not read.
    if (!markerStat || markerStat->owner != ::getuid() || markerStat->links != 1 || !markerStat->isRegular()
        || markerStat->size < 1 || markerStat->size > 4096)
        return "The fixture ownership marker is invalid.";
    return std::nullopt;
}

std::optional<std::string> FixtureNamespace::refusal(const std::string &path)
{
    const auto slash = path.find_last_not_of('/');
    // Trailing slashes are dropped to find the name. A path that is empty or all slashes leaves an
    // empty name, which nameRefusal() rejects.
    const std::string_view trimmed = std::string_view(path).substr(0, slash == std::string::npos ? 0 : slash + 1);
    if (auto named = nameRefusal(trimmed.substr(trimmed.rfind('/') + 1)))
        return std::string(*named);
    const auto pieces = nofollow::pathComponents(path);
    const bool climbs = std::any_of(pieces.begin(), pieces.end(), [](const std::string &p) { return p == "." || p == ".."; });
    // A relative path, or one with "." or "..", is never opened; it gets an error here and ends in
    // the same refusal as a failed open.
    auto folder = !path.starts_with('/') || climbs ? PathStepResult<UniqueFd>(std::unexpected(PathStepError {}))
                                                  : nofollow::openFromRoot(path);
    if (!folder)
        return "The fixture namespace cannot be opened without following links.";
    if (auto refused = folderRefusal(folder->get()))
        return std::string(*refused);
    if (!nofollow::openChild(folder->get(), "home", MountRule::mayCross))
        return "The fixture home cannot be opened without following links.";
    return std::nullopt;
}

} // namespace quarnvel
