/*
 * Walks each root with several workers, merges what they list and hands the listing to the
 * comparison, which returns groups of identical files. The rules for what the walk passes over
 * live here too: system scopes by path, tool and trash folders by name, and the home's own places
 * by path with a leading /private dropped. The constructor prepares those places once, and the
 * checks afterwards only read them. A stop in either phase yields nothing rather than a partial
 * result.
 */
#include "finders/engine/DuplicateFinder.h"

#include "finders/engine/DuplicateComparison.h"
#include "finders/engine/DuplicateListingVisitor.h"
#include "foundation/StandardStringOrder.h"
#include "platform/HomeLayout.h"
#include "platform/NoFollowPath.h"
#include "platform/PathText.h"
#include "platform/UsableProcessors.h"

#include <algorithm>
#include <iterator>
#include <malloc.h>

namespace quarnvel {

namespace {

// The slash test keeps out a sibling with the same beginning: /usr/lib is below /usr, /usrlocal is
// not.
bool equalsOrBelow(std::string_view path, std::string_view folder)
{
    return path == folder || (path.starts_with(folder) && path.size() > folder.size() && path[folder.size()] == '/');
}

std::string_view withoutPrivate(std::string_view path)
{
    // Cutting 8 of the prefix's 9 characters keeps the second slash, so /private/var becomes /var.
    return path.starts_with("/private/") ? path.substr(8) : path;
}

} // namespace

DuplicateFinder::DuplicateFinder(std::vector<std::string> roots, std::int64_t minimumSize, std::int64_t maximumFiles,
    std::string home, uid_t trashOwner, const std::string &homeTrash, const std::vector<std::string> &ownFolders,
    std::vector<std::string> systemScopes)
    : m_roots(std::move(roots))
    , m_minimumSize(minimumSize)
    , m_maximumFiles(maximumFiles)
    , m_home(std::string(withoutPrivate(nofollow::canonicalPath(home))))
    , m_homeFolders({m_home + "/Library", m_home + "/.Trash"})
    , m_trashFolderName(".Trash-" + std::to_string(trashOwner))
    , m_systemScopes(std::move(systemScopes))
    , m_threads(usableProcessors())
{
    m_passedOver.emplace_back(
        withoutPrivate(nofollow::canonicalPath(homeTrash.empty() ? homeTrashFolder(home) : homeTrash)));
    for (const std::string &folder : ownFolders)
        m_passedOver.emplace_back(withoutPrivate(nofollow::canonicalPath(folder)));
    m_places = m_systemScopes;
    // Home places are kept in both spellings, since holdsExcludedPlaces compares a folder as it
    // comes, with or without /private.
    for (const std::vector<std::string> *places : {&m_homeFolders, &m_passedOver}) {
        for (const std::string &place : *places) {
            m_places.push_back(place);
            m_places.push_back("/private" + place);
        }
    }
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

bool DuplicateFinder::isExcludedName(std::string_view name) const
{
    return name == ".Trashes" || name == m_trashFolderName || toolFolders().contains(name);
}

bool DuplicateFinder::isExcludedEntry(std::string_view path) const
{
    for (const std::string &scope : m_systemScopes) {
        if (!equalsOrBelow(path, scope))
            continue;
        // An exception lifts only a shorter scope: /run/media/usb passes /run because /run/media
        // is longer, but a scope set at /run/media or deeper would still hold. The remaining
        // scopes are then still tried.
        const bool opened = std::ranges::any_of(scopeExceptions(), [&](const std::string &exception) {
            return exception.size() > scope.size() && equalsOrBelow(path, exception);
        });
        if (!opened)
            return true;
    }
    // Without a slash, npos plus 1 wraps to 0 and the whole path is the name.
    if (isExcludedName(path.substr(path.rfind('/') + 1)))
        return true;
    const std::string_view normal = withoutPrivate(path);
    const auto below = [&](const std::string &folder) { return equalsOrBelow(normal, folder); };
    return std::ranges::any_of(m_homeFolders, below) || std::ranges::any_of(m_passedOver, below);
}

bool DuplicateFinder::holdsExcludedPlaces(std::string_view folder) const
{
    // For "/" the ordinary test would fail, since the character after it in /usr is no slash, so
    // there every longer absolute place counts. A folder that is itself a place does not hold
    // itself.
    return std::ranges::any_of(m_places, [&](const std::string &place) {
        return folder == "/" ? place.size() > 1 && place.starts_with('/')
                             : equalsOrBelow(place, folder) && place != folder;
    });
}

bool DuplicateFinder::isExcluded(std::string_view path) const
{
    if (isExcludedEntry(path))
        return true;
    // Catches a named folder higher up: /a/.git/b passes the entry check, which looks at the name
    // b alone, and is caught here at .git. Empty components from doubled slashes are skipped.
    for (std::size_t start = 0; start < path.size();) {
        const auto slash = std::min(path.find('/', start), path.size());
        if (slash > start && isExcludedName(path.substr(start, slash - start)))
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
    // One Shared serves all roots, so the count of files seen and the cap run across them instead
    // of starting afresh for each.
    DuplicateListingVisitor::Shared shared {*this, m_minimumSize, m_maximumFiles, progress};

    for (const std::string &root : m_roots) {
        const std::string path = path::standardized(root);
        if (isExcluded(path)) {
            result.skipped.push_back(path);
            continue;
        }
        TreeWalkOptions options;
        options.order = standardLess;
        options.workers = m_threads;
        options.crossMounts = true; // a root may hold other disks, as "/" holds a separate /home
        options.leaves = false; // the listing needs nothing of a folder once its names are listed
        // Sized before the visitors are made and not resized during the walk, so each worker fills
        // a part of its own that stays in place.
        std::vector<ListingPart> parts(options.workers);
        std::vector<DuplicateListingVisitor> visitors;
        visitors.reserve(options.workers);
        for (unsigned i = 0; i < options.workers; ++i) {
            parts[i].index = i;
            visitors.emplace_back(shared, parts[i]);
        }
        options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return visitors[worker]; };
        const WalkEnd end = TreeWalk::run(path, visitors.front(), options, stop);
        std::vector<std::string> unread;
        for (ListingPart &part : parts)
            std::ranges::move(part.skipped, std::back_inserter(unread));
        // Which worker meets a folder can vary from run to run; sorting in walk order keeps that
        // out of the result.
        std::ranges::sort(unread, walkOrderLess);
        std::ranges::move(unread, std::back_inserter(result.skipped));
        if (end == WalkEnd::rootFailed)
            result.skipped.push_back(path);
        // Checked before the merge, so a walk cut short adds nothing and no further root is begun.
        if (stop.stop_requested())
            return std::nullopt;
        listing.merge(parts);
    }
    result.filesChecked = shared.seen;
    result.complete = !shared.capped;
    // The walk's workers each freed what they held for folders in an arena of their own: given
    // back before comparing, it does not add to what the comparison takes.
    (void)::malloc_trim(0);

    auto compared = compareDuplicates(listing, result.filesChecked, progress, stop, m_threads);
    if (!compared)
        return std::nullopt;
    result.groups = std::move(compared->groups);
    result.unread = std::move(compared->unopened);
    result.scannedAt = clock();
    return result;
}

} // namespace quarnvel
