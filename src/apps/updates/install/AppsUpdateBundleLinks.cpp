/*
 * Walks an update's bundle and refuses it when an entry is something other than a folder, a
 * regular file with one link or a symbolic link that stays inside. validateLinks opens the bundle
 * once and gives that descriptor to both the tree walk and LinkCheck. The visitor judges each
 * entry it is handed, and on a failure stores it in result and stops the walk. Symbolic links go
 * through resolve, which reads the links met on the way from disk and counts them, so that a loop
 * ends.
 */
#include "apps/inventory/AppsFS.h"
#include "apps/updates/check/AppsUpdateInstaller.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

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
    // Refused whatever it names, even a path that lies within the bundle.
    if (target.starts_with('/'))
        return std::unexpected(AppsUpdateError::refused("The update contains a link outside its app."));
    std::size_t start = 0;
    // For "a/b" the pieces start at 0 and 2; start then becomes 4, past the size of 3, and the
    // loop ends. An empty piece from a trailing slash is skipped.
    while (start <= target.size()) {
        const std::size_t end = std::min(target.find('/', start), target.size());
        const std::string piece = target.substr(start, end - start);
        start = end + 1;
        if (piece.empty() || piece == ".")
            continue;
        if (piece == "..") {
            // An empty list is the bundle's own folder, so ".." would leave it: for a link in
            // "Contents", "../x" passes and "../../x" is refused.
            if (components.empty())
                return std::unexpected(AppsUpdateError::refused("The update contains a link outside its app."));
            components.pop_back();
            continue;
        }
        components.push_back(piece);
        // The components before this piece are already resolved, so within this path just the last
        // name can still be a link.
        const std::string path = joined(components);
        const auto status = sys::statAt(bundleFd, path);
        // The target need not exist; any other failure (a path too long, say) leaves it unknown.
        if (!status && status.error().code != ENOENT && status.error().code != ENOTDIR)
            return std::unexpected(AppsUpdateError::refused("The update contains an invalid symbolic link."));
        // A missing name or an ordinary entry stays as written, and the following pieces are
        // applied to it.
        if (!status || !status->isSymlink())
            continue;
        // The count is shared by reference through the recursion, so a link to itself is refused
        // at the 41st hop and does not recurse without end.
        if (++hops > maximumLinkHops)
            return std::unexpected(AppsUpdateError::refused("The update contains an invalid symbolic link."));
        const auto next = sys::readlinkat(bundleFd, path);
        if (!next)
            return std::unexpected(AppsUpdateError::refused("The update changed while inspecting its files."));
        // A target counts from the folder holding the link, so the link's own name goes first. At
        // the top, with "d" -> ".", the target "d/../x" turns "d" into the empty list, and the
        // ".." after it is refused.
        components.pop_back();
        auto resolved = resolve(bundleFd, std::move(components), *next, hops);
        if (!resolved)
            return resolved;
        components = std::move(*resolved);
    }
    return components;
}

// The names from the bundle down to folder.
std::vector<std::string> componentsOf(const WalkFolder &folder)
{
    // The walk's top folder has no parent and adds no name, so a link directly in the bundle
    // starts from an empty list. The names are gathered from the inside out and then reversed.
    std::vector<std::string> components;
    for (const WalkFolder *at = &folder; at->parent; at = at->parent)
        components.push_back(at->name);
    return {components.rbegin(), components.rend()};
}

// Every entry of the update: folders, single-link files and links that stay inside it.
class LinkCheck final : public TreeVisitor {
public:
    LinkCheck(int bundleFd, std::int64_t limit)
        : m_bundleFd(bundleFd)
        , m_limit(limit)
    {
    }

    // Starts as success and is replaced when an entry or the walk fails; validateLinks returns it
    // after the walk.
    AppsUpdateResult<void> result;

    std::optional<std::int64_t> namesBound(const WalkFolder & /*folder*/) override { return m_limit; }

    WalkStep visit(const WalkEntry &entry) override
    {
        // Counted before the test, so exactly m_limit entries pass. Folders and links count as
        // well as files.
        if (++m_count > m_limit)
            return refuse("The update exceeds its file limit.");
        if (!entry.stat)
            return refuse("The update changed while inspecting its files.");
        const RawStat &status = *entry.stat;
        if (status.isDirectory())
            return WalkStep::descend;
        if (status.isSymlink()) {
            const auto target = sys::readlinkat(entry.folderFd, entry.name);
            if (!target || target->empty() || target->size() > 4095)
                return refuse("The update contains an invalid symbolic link.");
            // Each link found by the walk gets a fresh count; the limit is per link and not for
            // the whole bundle.
            int hops = 0;
            if (auto resolved = resolve(m_bundleFd, componentsOf(*entry.folder), *target, hops); !resolved)
                return fail(resolved.error());
            return WalkStep::skip;
        }
        if (!status.isRegular())
            return refuse("The update contains unsupported filesystem entries.");
        // A second link means the same file has another name, perhaps outside the bundle, through
        // which its content could change after this check.
        if (status.links != 1)
            return refuse("The update contains an externally shared hard link.");
        return WalkStep::skip;
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        switch (failure.kind) {
        case WalkFailureKind::depth:
            return refuse("The update is too deeply nested.");
        case WalkFailureKind::children:
        case WalkFailureKind::cut:
            return fail(AppsError::from(AbsolutePathFS::entryLimitReached()));
        case WalkFailureKind::listing:
            return fail(AppsError::from(AbsolutePathFS::listingFailed(failure.error)));
        case WalkFailureKind::entries:
            return refuse("The update exceeds its file limit.");
        case WalkFailureKind::open:
        case WalkFailureKind::changed:
            break;
        }
        return refuse("An update directory changed while inspecting its files.");
    }

private:
    WalkStep refuse(std::string sentence) { return fail(AppsUpdateError::refused(std::move(sentence))); }

    WalkStep fail(AppsUpdateFailure failure)
    {
        // The step returned to the walk carries no reason, so the failure is kept here for
        // validateLinks.
        result = std::unexpected(std::move(failure));
        return WalkStep::stop;
    }

    int m_bundleFd;
    std::int64_t m_limit;
    std::int64_t m_count = 0;
};

} // namespace

AppsUpdateResult<void> AppsUpdateInstaller::validateLinks(
    const std::string &candidate, std::int64_t limit, std::stop_token stop)
{
    auto bundle = AppsFS::openDirectory(candidate, stop);
    if (!bundle)
        return std::unexpected(bundle.error());
    LinkCheck check(bundle->get(), limit);
    TreeWalkOptions options;
    options.order = namesByBytes;
    options.crossMounts = true;
    options.leaves = false;
    options.limits.depth = maximumDepth;
    const WalkEnd end = TreeWalk::runOpened(bundle->get(), candidate, check, options, stop);
    // These two ends are handled before result is read, because result may still hold its initial
    // success when the walk was cut short.
    if (end == WalkEnd::cancelled)
        return std::unexpected(AppsError::cancelled());
    if (end == WalkEnd::rootFailed)
        return std::unexpected(AppsUpdateError::refused("An update directory changed while inspecting its files."));
    return check.result;
}

} // namespace quarnvel
