/*
 * Opens folders one component at a time with O_NOFOLLOW, so a symbolic link on the way makes the
 * step fail instead of leading elsewhere. openFromRoot() walks down from "/" through
 * openOnTheWay(), and openBeneath() walks from a caller's descriptor through openChild(), which
 * can also refuse to change mounts. Each step opens the next name relative to the descriptor just
 * obtained. The canonical path functions work the other way: they resolve links and return a path
 * as text, so a caller has to resolve before walking if links are to be accepted.
 */
#include "platform/NoFollowPath.h"

#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <optional>

namespace quarnvel::nofollow {

namespace {

constexpr int folderFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;
constexpr int passedFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW;

std::unexpected<PathStepError> systemFailure(std::string name, int code)
{
    return std::unexpected(PathStepError {PathStepError::Reason::system, std::move(name), code});
}

// realpath for an absolute path longer than it takes: each link is read where it lies, from
// its folder held open, so no path handed to the system grows past PATH_MAX.
std::optional<std::string> resolvedPiecewise(const std::string &path)
{
    constexpr int linksFollowed = 40; // as many as the kernel follows
    if (!path.starts_with('/'))
        return std::nullopt;
    const auto pieces = path::components(path);
    // Components still to visit; a link's target is put at the front. For "/a/l/c" with l pointing
    // to "../b", walked is [a] and rest becomes [.., b, c], which ends as "/b/c".
    std::deque<std::string> rest(pieces.begin(), pieces.end());
    std::vector<std::string> walked;
    auto folder = sys::openat(AT_FDCWD, "/", passedFolderFlags);
    for (int links = 0; folder && !rest.empty();) {
        const std::string name = std::move(rest.front());
        rest.pop_front();
        if (name == ".")
            continue;
        // Opening ".." takes the real parent of the folder reached, and at "/" it stays there,
        // which is why walked may already be empty.
        if (name == "..") {
            folder = sys::openat(folder->get(), "..", passedFolderFlags);
            if (!walked.empty())
                walked.pop_back();
            continue;
        }
        const auto stat = sys::statAt(folder->get(), name);
        if (!stat)
            return std::nullopt;
        if (stat->isSymlink()) {
            const auto target = sys::readlinkat(folder->get(), name);
            // The count stops links that point at each other: the 41st link ends the walk with no
            // result.
            if (!target || target->empty() || ++links > linksFollowed)
                return std::nullopt;
            const auto inTarget = path::components(*target);
            rest.insert(rest.begin(), inTarget.begin(), inTarget.end());
            if (target->starts_with('/')) {
                walked.clear();
                folder = sys::openat(AT_FDCWD, "/", passedFolderFlags);
            }
            continue;
        }
        walked.push_back(name);
        // The last component may be a plain file, so it is checked by statAt but not opened as a
        // folder.
        if (!rest.empty())
            folder = sys::openat(folder->get(), name, passedFolderFlags);
    }
    if (!folder)
        return std::nullopt;
    std::string result;
    for (const std::string &name : walked)
        result += "/" + name;
    return result.empty() ? "/" : result;
}

// The path with every link resolved, if it exists.
std::optional<std::string> resolved(const std::string &path)
{
    char *result = ::realpath(path.c_str(), nullptr);
    // Only a path that is too long gets the piecewise walk; other failures, such as a missing
    // file, are final.
    if (!result)
        return errno == ENAMETOOLONG ? resolvedPiecewise(path) : std::nullopt;
    std::string text(result);
    std::free(result);
    return text;
}

} // namespace

std::vector<std::string> pathComponents(std::string_view path)
{
    const auto pieces = path::components(path);
    return {pieces.begin(), pieces.end()};
}

std::string canonicalPath(const std::string &path)
{
    return resolved(path).value_or(path);
}

std::string canonicalExistingPath(const std::string &path)
{
    std::string head = path;
    std::string tail;
    for (;;) {
        // With only "/a" existing, "/a/b/c" moves "/c" and then "/b" into tail, giving the
        // resolved "/a" plus "/b/c". If head resolves to "/" itself, returning tail alone avoids a
        // double slash.
        if (const auto result = resolved(head))
            return *result == "/" && !tail.empty() ? tail : *result + tail;
        const auto slash = head.rfind('/');
        if (slash == std::string::npos || slash == 0)
            return path;
        tail = head.substr(slash) + tail;
        head.resize(slash);
    }
}

bool isSafeComponent(const std::string &component)
{
    return sys::isPlainName(component) && component.find_first_of("\n\r") == std::string::npos;
}

bool areSafeComponents(std::span<const std::string> components)
{
    // An empty list is refused here, though openBeneath() takes one to mean the root itself.
    return !components.empty() && std::all_of(components.begin(), components.end(), isSafeComponent);
}

PathStepResult<UniqueFd> openChild(int parentFd, const std::string &name, MountRule rule)
{
    if (rule == MountRule::mayCross) {
        auto child = sys::openat(parentFd, name, folderFlags);
        if (!child)
            return systemFailure(name, child.error().code);
        return std::move(*child);
    }
    auto parentStat = sys::fstat(parentFd);
    if (!parentStat)
        return systemFailure("directory descriptor", parentStat.error().code);
    auto child = sys::openat(parentFd, name, folderFlags);
    if (!child)
        return systemFailure(name, child.error().code);
    auto childStat = sys::fstat(child->get());
    if (!childStat)
        return systemFailure(name, childStat.error().code);
    // A bind mount of the same file system keeps the device number, so the mount id is compared
    // too.
    if (childStat->device != parentStat->device || childStat->mountId != parentStat->mountId)
        return systemFailure(name, EXDEV);
    return std::move(*child);
}

PathStepResult<UniqueFd> openOnTheWay(int parentFd, const std::string &name, bool last)
{
    auto folder = sys::openat(parentFd, name, last ? folderFlags : passedFolderFlags);
    if (!folder)
        return systemFailure(name, folder.error().code);
    return std::move(*folder);
}

PathStepResult<UniqueFd> openFromRoot(const std::string &path)
{
    const auto pieces = pathComponents(path);
    // With no components the root is itself the last folder, so it is opened for reading.
    auto root = openOnTheWay(AT_FDCWD, "/", pieces.empty());
    if (!root)
        return systemFailure("filesystem root", root.error().code);
    UniqueFd current = std::move(*root);
    for (std::size_t index = 0; index < pieces.size(); ++index)
        current = QV_TRY(openOnTheWay(current.get(), pieces[index], index + 1 == pieces.size()));
    return current;
}

PathStepResult<UniqueFd> openBeneath(int rootFd, std::span<const std::string> components, MountRule rule,
    const char *duplicateWord, std::stop_token stop)
{
    // The walk gets its own descriptor, so the caller's rootFd stays open and is not replaced.
    const int copy = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return systemFailure(duplicateWord, errno);
    UniqueFd current(copy);
    for (const std::string &component : components) {
        if (stop.stop_requested())
            return std::unexpected(PathStepError {PathStepError::Reason::cancelled, component});
        if (!sys::isPlainName(component))
            return std::unexpected(PathStepError {PathStepError::Reason::invalidName, component});
        current = QV_TRY(openChild(current.get(), component, rule));
    }
    return current;
}

} // namespace quarnvel::nofollow
