#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "platform/Sys.h"

#include <cerrno>
#include <vector>

namespace quarnvel {

namespace {

constexpr int maximumDepth = 128;
// As many links as a path lookup of the kernel follows.
constexpr int maximumLinkHops = 40;

std::string joined(const std::vector<std::string> &components)
{
    std::string path;
    for (const auto &component : components)
        path += (path.empty() ? "" : "/") + component;
    return path;
}

// Where a relative link target leads inside the bundle, each link met on the way resolved
// through its own target: resolving by text alone lets a chain such as "d" -> "." and
// "e" -> "d/../x" look inside while it leaves the bundle.
AppsUpdateResult<std::vector<std::string>> resolve(
    int bundleFd, std::vector<std::string> components, const std::string &target, int &hops)
{
    if (target.starts_with('/'))
        return std::unexpected(AppsUpdateError::refused("The update contains a link outside its app."));
    std::size_t start = 0;
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string piece = target.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            if (components.empty())
                return std::unexpected(AppsUpdateError::refused("The update contains a link outside its app."));
            components.pop_back();
            continue;
        }
        components.push_back(piece);
        const std::string path = joined(components);
        const auto status = sys::statAt(bundleFd, path);
        // The target need not exist; any other failure (a path too long, say) leaves it unknown.
        if (!status && status.error().code != ENOENT && status.error().code != ENOTDIR)
            return std::unexpected(AppsUpdateError::refused("The update contains an invalid symbolic link."));
        if (!status || !status->isSymlink())
            continue;
        if (++hops > maximumLinkHops)
            return std::unexpected(AppsUpdateError::refused("The update contains an invalid symbolic link."));
        const auto next = sys::readlinkat(bundleFd, path);
        if (!next)
            return std::unexpected(AppsUpdateError::refused("The update changed while inspecting its files."));
        components.pop_back();
        auto resolved = resolve(bundleFd, std::move(components), *next, hops);
        if (!resolved)
            return resolved;
        components = std::move(*resolved);
    }
    return components;
}

struct LinkWalk {
    int bundleFd;
    std::int64_t limit;
    std::stop_token stop;
    std::int64_t count = 0;

    AppsUpdateResult<void> walk(int dirFd, const std::vector<std::string> &components, int depth)
    {
        if (depth > maximumDepth)
            return std::unexpected(AppsUpdateError::refused("The update is too deeply nested."));
        auto names = AppsFS::names(dirFd, limit, stop);
        if (!names)
            return std::unexpected(names.error());
        for (const auto &name : *names) {
            if (stop.stop_requested())
                return std::unexpected(AppsError::cancelled());
            if (++count > limit)
                return std::unexpected(AppsUpdateError::refused("The update exceeds its file limit."));
            const auto status = sys::statAt(dirFd, name);
            if (!status)
                return std::unexpected(
                    AppsUpdateError::refused("The update changed while inspecting its files."));
            if (status->isDirectory()) {
                auto child = sys::openDirectoryAt(dirFd, name);
                if (!child)
                    return std::unexpected(
                        AppsUpdateError::refused("An update directory changed while inspecting its files."));
                auto inner = components;
                inner.push_back(name);
                if (auto walked = walk(child->get(), inner, depth + 1); !walked)
                    return walked;
            } else if (status->isSymlink()) {
                const auto target = sys::readlinkat(dirFd, name);
                if (!target || target->empty() || target->size() > 4095)
                    return std::unexpected(AppsUpdateError::refused("The update contains an invalid symbolic link."));
                int hops = 0;
                if (auto resolved = resolve(bundleFd, components, *target, hops); !resolved)
                    return std::unexpected(resolved.error());
            } else if (status->isRegular()) {
                if (status->links != 1)
                    return std::unexpected(
                        AppsUpdateError::refused("The update contains an externally shared hard link."));
            } else {
                return std::unexpected(AppsUpdateError::refused("The update contains unsupported filesystem entries."));
            }
        }
        return {};
    }
};

} // namespace

AppsUpdateResult<void> AppsUpdateInstaller::validateLinks(
    const std::string &candidate, std::int64_t limit, std::stop_token stop)
{
    auto bundle = AppsFS::openDirectory(candidate, stop);
    if (!bundle)
        return std::unexpected(bundle.error());
    LinkWalk walk {bundle->get(), limit, stop};
    return walk.walk(bundle->get(), {}, 0);
}

} // namespace quarnvel
