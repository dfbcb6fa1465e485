#include "platform/NoFollowPath.h"

#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>

namespace quarnvel::nofollow {

namespace {

constexpr int folderFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;
constexpr int passedFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW;

std::unexpected<PathStepError> systemFailure(std::string name, int code)
{
    return std::unexpected(PathStepError {PathStepError::Reason::system, std::move(name), code});
}

} // namespace

std::vector<std::string> pathComponents(std::string_view path)
{
    const auto pieces = path::components(path);
    return {pieces.begin(), pieces.end()};
}

std::string canonicalPath(const std::string &path)
{
    char *resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved)
        return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

std::string canonicalExistingPath(const std::string &path)
{
    std::string head = path;
    std::string tail;
    for (;;) {
        if (char *resolved = ::realpath(head.c_str(), nullptr)) {
            std::string result(resolved);
            std::free(resolved);
            return result == "/" && !tail.empty() ? tail : result + tail;
        }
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
