#include "foundation/PathWalk.h"

#include "platform/Sys.h"
#include "platform/TextFields.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace quarnvel {

namespace {

constexpr int folderFlags = O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_NOFOLLOW;

std::string failure(const std::string &name, const SysError &error)
{
    return name + ": " + errnoText(error.code);
}

} // namespace

std::vector<std::string> splitPath(std::string_view path)
{
    const auto fields = splitFields(path, "/");
    return {fields.begin(), fields.end()};
}

std::string canonicalPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

PathWalkResult openFolderWithoutLinks(const std::string &path)
{
    if (path.empty() || path[0] != '/' || path == "/")
        return std::unexpected("A non-root local home directory is required.");
    auto current = sys::openat(AT_FDCWD, "/", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (!current)
        return std::unexpected(failure("filesystem root", current.error()));
    for (const std::string &piece : splitPath(path)) {
        auto next = sys::openat(current->get(), piece, folderFlags);
        if (!next)
            return std::unexpected(failure(piece, next.error()));
        current = std::move(next);
    }
    return std::move(*current);
}

std::expected<std::vector<std::string>, std::string> relativeComponents(
    const std::string &path, const std::string &root)
{
    if (path.size() <= root.size() + 1 || path.compare(0, root.size(), root) != 0 || path[root.size()] != '/')
        return std::unexpected("Path is outside the configured home: " + path);
    std::vector<std::string> components = splitPath(std::string_view(path).substr(root.size() + 1));
    const bool invalid = components.empty() || std::any_of(components.begin(), components.end(), [](const auto &c) {
        return c == "." || c == ".." || c.find_first_of(std::string("\0\n\r", 3)) != std::string::npos;
    });
    if (invalid)
        return std::unexpected("Invalid path components.");
    return components;
}

PathWalkResult openParent(const std::vector<std::string> &components, int rootFd)
{
    if (components.empty())
        return std::unexpected("Home itself is protected.");
    const int duplicate = ::fcntl(rootFd, F_DUPFD_CLOEXEC, 3);
    if (duplicate < 0)
        return std::unexpected(failure("home descriptor", SysError {"fcntl", errno}));
    UniqueFd current(duplicate);
    for (std::size_t i = 0; i + 1 < components.size(); ++i) {
        auto next = sys::openat(current.get(), components[i], folderFlags);
        if (!next)
            return std::unexpected(failure(components[i], next.error()));
        current = std::move(*next);
    }
    return current;
}

} // namespace quarnvel
