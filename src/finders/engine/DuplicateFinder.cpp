#include "finders/engine/DuplicateFinder.h"

#include "finders/engine/DuplicateComparison.h"
#include "finders/engine/DuplicateListing.h"
#include "finders/engine/FileTreeWalk.h"
#include "platform/HomeLayout.h"
#include "platform/PathText.h"
#include "platform/UsableProcessors.h"

#include <algorithm>

namespace quarnvel {

namespace {

bool equalsOrBelow(std::string_view path, std::string_view folder)
{
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string_view withoutPrivate(std::string_view path)
{
    return path.starts_with("/private/") ? path.substr(8) : path;
}

} // namespace

DuplicateFinder::DuplicateFinder(std::vector<std::string> roots, std::int64_t minimumSize, std::int64_t maximumFiles,
    std::string home, uid_t trashOwner, const std::string &homeTrash, std::vector<std::string> systemScopes)
    : m_roots(std::move(roots))
    , m_minimumSize(minimumSize)
    , m_maximumFiles(maximumFiles)
    , m_home(std::string(withoutPrivate(resolvedPath(home))))
    , m_homeFolders({m_home + "/Library", m_home + "/.Trash"})
    , m_trashFolderName(".Trash-" + std::to_string(trashOwner))
    , m_homeTrash(std::string(withoutPrivate(resolvedPath(homeTrash.empty() ? homeTrashFolder(home) : homeTrash))))
    , m_systemScopes(std::move(systemScopes))
    , m_threads(usableProcessors())
{
}

const std::vector<std::string> &DuplicateFinder::defaultSystemScopes()
{
    static const std::vector<std::string> scopes {"/System", "/Library", "/private", "/usr", "/bin", "/sbin", "/dev",
        "/cores", "/.vol", "/Applications", "/proc", "/sys", "/snap", "/run"};
    return scopes;
}

const std::vector<std::string> &DuplicateFinder::scopeExceptions()
{
    static const std::vector<std::string> exceptions {"/run/media"};
    return exceptions;
}

const std::set<std::string, std::less<>> &DuplicateFinder::toolFolders()
{
    static const std::set<std::string, std::less<>> names {"node_modules", ".git", ".svn", ".hg", ".build", "Pods",
        "Carthage", "DerivedData", ".venv", "venv", "site-packages", "__pycache__", ".gradle", ".next", ".nuxt",
        ".cargo", ".rustup", ".npm", ".pnpm-store", ".yarn", "bower_components", ".tox"};
    return names;
}

bool DuplicateFinder::excludedName(std::string_view name) const
{
    return name == ".Trashes" || name == m_trashFolderName || toolFolders().contains(name);
}

bool DuplicateFinder::isExcludedEntry(std::string_view path) const
{
    for (const std::string &scope : m_systemScopes) {
        if (!equalsOrBelow(path, scope))
            continue;
        const bool opened = std::ranges::any_of(scopeExceptions(), [&](const std::string &exception) {
            return exception.size() > scope.size() && equalsOrBelow(path, exception);
        });
        if (!opened)
            return true;
    }
    if (excludedName(path.substr(path.rfind('/') + 1)))
        return true;
    const std::string_view normal = withoutPrivate(path);
    return equalsOrBelow(normal, m_homeFolders[0]) || equalsOrBelow(normal, m_homeFolders[1])
        || equalsOrBelow(normal, m_homeTrash);
}

bool DuplicateFinder::isExcluded(std::string_view path) const
{
    if (isExcludedEntry(path))
        return true;
    for (std::size_t start = 0; start < path.size();) {
        const auto slash = std::min(path.find('/', start), path.size());
        if (slash > start && excludedName(path.substr(start, slash - start)))
            return true;
        start = slash + 1;
    }
    return false;
}

std::optional<DuplicateScanResult> DuplicateFinder::scan(
    const DuplicateProgress &progress, std::stop_token stop, const Clock &clock) const
{
    DuplicateScanResult result;
    result.roots = m_roots;
    DuplicateListing listing;
    std::int64_t &seen = result.filesChecked;

    FileTreeWalk walk;
    walk.readAheadThreads = m_threads > 1 ? m_threads : 0;
    // At the cap every entry reaches visit, which ends the walk.
    walk.excluded = [&](const std::string &path) { return seen < m_maximumFiles && isExcludedEntry(path); };
    walk.failed = [&](const std::string &path) { result.skipped.push_back(path); };
    walk.visit = [&](const std::string &path, const RawStat &stat) {
        if (seen >= m_maximumFiles) {
            result.complete = false;
            return FileTreeWalk::Step::stop;
        }
        if (stat.isDirectory())
            listing.addFolder(path, stat);
        if (!stat.isRegular())
            return FileTreeWalk::Step::next;
        ++seen;
        if (seen % progressInterval == 0)
            progress({DuplicateScanProgress::Phase::listing, seen, path, std::nullopt});
        if (static_cast<std::int64_t>(stat.size) >= m_minimumSize)
            listing.addFile(path, stat);
        return FileTreeWalk::Step::next;
    };

    for (const std::string &root : m_roots) {
        const std::string path = path::standardized(root);
        listing.addRoot(path);
        if (isExcluded(path) || !walk.run(path, stop))
            result.skipped.push_back(path);
        if (stop.stop_requested())
            return std::nullopt;
    }

    auto groups = compareDuplicates(listing, seen, progress, stop, m_threads);
    if (!groups)
        return std::nullopt;
    result.groups = std::move(*groups);
    result.scannedAt = clock();
    return result;
}

} // namespace quarnvel
