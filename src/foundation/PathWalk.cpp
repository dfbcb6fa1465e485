/*
 * Walks folders through nofollow's descriptor steps and turns step errors into sentences for the
 * user. relativeComponents works on text alone and touches no disk; openParent walks such
 * components from a root descriptor that is already open. Both opening functions return through
 * sentence, which gives one wording to either walk's errors.
 */
#include "foundation/PathWalk.h"

#include "platform/NoFollowPath.h"
#include "platform/SysError.h"

#include <span>
#include <string_view>

namespace quarnvel {

namespace {

PathWalkResult sentence(PathStepResult<UniqueFd> result)
{
    if (!result) {
        const PathStepError &error = result.error();
        if (error.reason != PathStepError::Reason::system)
            return std::unexpected("Invalid path components.");
        return std::unexpected(error.name + ": " + errnoText(error.code));
    }
    return std::move(*result);
}

} // namespace

PathWalkResult openFolderWithoutLinks(const std::string &path)
{
    if (path.empty() || path[0] != '/' || path == "/")
        return std::unexpected("A non-root local home directory is required.");
    return sentence(nofollow::openFromRoot(path));
}

std::expected<std::vector<std::string>, std::string> relativeComponents(
    const std::string &path, const std::string &root)
{
    // The + 1 demands something after the slash: under root "/home/a", "/home/a/" is too short,
    // and "/home/ab/c" fails because 'b' stands where the slash must be.
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return std::unexpected("Path is outside the configured home: " + path);
    std::vector<std::string> components = nofollow::pathComponents(std::string_view(path).substr(root.size() + 1));
    if (!nofollow::areSafeComponents(components))
        return std::unexpected("Invalid path components.");
    return components;
}

PathWalkResult openParent(const std::vector<std::string> &components, int rootFd)
{
    if (components.empty())
        return std::unexpected("Home itself is protected.");
    // Components a, b, c open a/b and leave c to the caller; the empty check above keeps size() -
    // 1 from wrapping.
    return sentence(nofollow::openBeneath(
        rootFd, std::span(components).first(components.size() - 1), MountRule::mayCross, "home descriptor"));
}

} // namespace quarnvel
