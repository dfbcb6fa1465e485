/*
 * Opens folders for reading through descriptors kept in m_pinnedReadGrants, so a path under a
 * reviewed grant is resolved one component at a time from a root that was already checked.
 * openReadDirectory asks reviewedAccess for the deepest covering grant, and that pins the covering
 * grants through pinReviewedGrant, outermost first. A null grant means that none covers the URL,
 * and the scoped open is used instead. A path that fails pinning goes into m_refusedReadGrants and
 * is refused while it is listed there. includeGrantedDescendants sends granted folders below a
 * skipped one to measure, and verifyReviewedGrantAttachments compares the pins with the current
 * namespace.
 */
#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeWalk.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>

// Reviewed read grants: folders the user granted are pinned once per walk and every directory
// below them is reached from the pinned descriptor, never again by path.
namespace quarnvel {

namespace {

const char *const invalidGrant = "The reviewed folder grant is invalid or was replaced.";

// An ancestor's path is a proper prefix and therefore shorter, so a folder sorts before everything
// inside it. Text decides only between equal lengths: "/h/zz" (5) comes before "/h/a/b" (6).
bool shorterThenText(const std::string &a, const std::string &b)
{
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

} // namespace

// Opens and checks a grant on first use and rechecks the held descriptors on later uses. The
// result points into m_pinnedReadGrants, so it is usable only while that entry stays in the map.
AnalyzeWalk::Result<const AnalyzeWalk::PinnedReadGrant *> AnalyzeWalk::pinReviewedGrant(const std::string &path)
{
    const auto refuse = [](const char *text) { return std::unexpected(AnalyzeWalkError::refused(text)); };
    if (m_refusedReadGrants.contains(path))
        return refuse(invalidGrant);
    const auto reviewed = m_reviewedGrantsByPath.find(path);
    // The added slash limits grants to folders strictly below home: with home /h/u, both /h/u and
    // /h/user2 fail while /h/u/docs passes.
    if (reviewed == m_reviewedGrantsByPath.end() || !path.starts_with(m_configuration.home().path + "/"))
        return refuse(invalidGrant);
    const auto &[url, identity] = reviewed->second;
    const std::string name = url.lastComponent();

    // Failures from here on are remembered, so a folder that is swapped out and back during the
    // walk stays refused.
    const auto failed = [&](AnalyzeWalkError error) {
        m_refusedReadGrants.insert(path);
        return std::unexpected(std::move(error));
    };

    // The held root alone would still match after being renamed away, so its name in the held
    // parent is looked up too. The mount id catches a mount placed over that name.
    if (const auto pinned = m_pinnedReadGrants.find(path); pinned != m_pinnedReadGrants.end()) {
        const auto root = sys::fstat(pinned->second.rootFD.get());
        const auto named = sys::statAt(pinned->second.parentFD.get(), name);
        if (root && named && matchesGrant(*root, identity) && matchesGrant(*named, identity)
            && named->mountId == pinned->second.rootMountId)
            return &pinned->second;
        return failed(AnalyzeWalkError::refused("The reviewed folder grant changed; its replacement was not read."));
    }

    auto parent = AnalyzeFS::openPhysical(url.parent());
    if (!parent)
        return failed(AnalyzeWalkError::from(parent.error()));
    // The name is checked before the open and the descriptor after it, because another folder can
    // take the name between the two calls.
    const auto named = sys::statAt(parent->get(), name);
    if (!named || !matchesGrant(*named, identity))
        return failed(AnalyzeWalkError::refused("The selected folder no longer matches the reviewed read consent."));
    auto root = sys::openat(parent->get(), name, AnalyzeFS::directoryOpenFlags);
    if (!root)
        return failed(AnalyzeWalkError::from(AnalyzeError::filesystem(path, root.error().code)));
    const auto rootStat = sys::fstat(root->get());
    if (!rootStat || !matchesGrant(*rootStat, identity))
        return failed(AnalyzeWalkError::refused("The selected folder changed while its read consent was checked."));
    const auto rootRecord = AnalyzeFS::record(*rootStat, "");
    if (!rootRecord)
        return failed(AnalyzeWalkError::from(rootRecord.error()));
    const auto namedRecord = AnalyzeFS::record(*named, "");
    if (!namedRecord)
        return failed(AnalyzeWalkError::from(namedRecord.error()));
    // matchesGrant looks only at type, owner, device and inode; the records also carry values such
    // as sizes and link count, so they can show a change between the two readings.
    if (*rootRecord != *namedRecord)
        return failed(AnalyzeWalkError::refused("The selected folder changed while its read consent was checked."));
    // Both device and mount id must equal those of home, which also refuses a bind mount from the
    // same device. If home cannot be opened, homeStat holds a failure and the grant is refused.
    const auto home = AnalyzeFS::openPhysical(m_configuration.home());
    const auto homeStat = home ? sys::fstat(home->get()) : SysResult<RawStat>(sysFailure("open", EIO));
    if (!homeStat || homeStat->device != rootStat->device || homeStat->mountId != rootStat->mountId)
        return failed(AnalyzeWalkError::refused("A selected folder on another filesystem was not read."));

    const auto [stored, inserted] = m_pinnedReadGrants.emplace(
        path, PinnedReadGrant {url, identity, std::move(*parent), std::move(*root), rootStat->mountId});
    return &stored->second;
}

// Null is a success here and means no reviewed grant covers the URL; a covering grant that cannot
// be pinned makes the whole request fail.
AnalyzeWalk::Result<const AnalyzeWalk::PinnedReadGrant *> AnalyzeWalk::reviewedAccess(const FileUrl &url)
{
    std::vector<std::string> covering;
    for (const auto &[path, grant] : m_reviewedGrantsByPath) {
        if (pathInside(url.path, path))
            covering.push_back(path);
    }
    // Outer grants are pinned before inner ones and the last one pinned is the deepest. For
    // /h/a/b/c with grants /h/a and /h/a/b, both must pass and /h/a/b is returned.
    std::sort(covering.begin(), covering.end(), shorterThenText);
    const PinnedReadGrant *deepest = nullptr;
    for (const std::string &path : covering) {
        auto pinned = pinReviewedGrant(path);
        if (!pinned)
            return pinned;
        deepest = *pinned;
    }
    return deepest;
}

AnalyzeWalk::Result<UniqueFd> AnalyzeWalk::openReadDirectory(const FileUrl &url)
{
    if (auto valid = AnalyzeFS::validate(url, m_configuration); !valid)
        return std::unexpected(AnalyzeWalkError::from(valid.error()));
    auto grant = reviewedAccess(url);
    if (!grant)
        return std::unexpected(grant.error());
    if (!*grant) {
        auto opened = AnalyzeFS::openScopedDirectory(url, m_configuration);
        if (!opened)
            return std::unexpected(AnalyzeWalkError::from(opened.error()));
        return std::move(*opened);
    }
    const PinnedReadGrant &pinned = **grant;
    // The loop replaces current at each step, so it works on a duplicate and leaves the pinned
    // descriptor for later calls. For the granted folder itself the loop has nothing to open and
    // the duplicate is returned.
    const int duplicate = ::fcntl(pinned.rootFD.get(), F_DUPFD_CLOEXEC, 0);
    if (duplicate < 0)
        return std::unexpected(AnalyzeWalkError::from(AnalyzeError::filesystem(url.path, errno)));
    UniqueFd current(duplicate);
    // For /h/a/b/c under the grant /h/a this is "/b/c": the empty piece before the first slash is
    // skipped, then b and c are opened in turn, each relative to the directory before it.
    std::string_view relative = std::string_view(url.path).substr(pinned.url.path.size());
    while (!relative.empty()) {
        const auto slash = relative.find('/');
        const std::string piece(relative.substr(0, slash));
        relative = slash == std::string_view::npos ? std::string_view {} : relative.substr(slash + 1);
        if (piece.empty())
            continue;
        if (m_stop.stop_requested())
            return std::unexpected(AnalyzeWalkError::cancelled());
        auto next = sys::openat(current.get(), piece, AnalyzeFS::directoryOpenFlags);
        if (!next)
            return std::unexpected(AnalyzeWalkError::from(AnalyzeError::filesystem(url.path, next.error().code)));
        current = std::move(*next);
        // Tested after each step, so the descent stops at the first directory on another device or
        // mount.
        const auto stat = sys::fstat(current.get());
        if (!stat || static_cast<std::int64_t>(stat->device) != pinned.identity.device
            || stat->mountId != pinned.rootMountId)
            return std::unexpected(AnalyzeWalkError::refused("A nested filesystem in a granted folder was not read."));
    }
    return current;
}

// Resolves each parent path afresh, because the held descriptors would follow a rename unnoticed.
// stands starts as false, so a failed open or stat counts as a change. The outcome is an issue,
// not an error, and bytes already added stay in the totals.
void AnalyzeWalk::verifyReviewedGrantAttachments()
{
    for (const auto &[path, grant] : m_pinnedReadGrants) {
        bool stands = false;
        if (const auto fresh = AnalyzeFS::openPhysical(grant.url.parent())) {
            const auto freshStat = sys::fstat(fresh->get());
            const auto pinnedStat = sys::fstat(grant.parentFD.get());
            const auto named = sys::statAt(fresh->get(), grant.url.lastComponent());
            stands = freshStat && pinnedStat && freshStat->sameObject(*pinnedStat) && named && named->isDirectory()
                && named->owner == m_configuration.uid()
                && static_cast<std::int64_t>(named->device) == grant.identity.device
                && named->inode == grant.identity.inode;
        }
        if (!stands)
            addIssue(grant.url.path, AnalyzeIssueKind::changed,
                "The reviewed read-grant namespace changed during measurement; replacement data was not "
                "included.");
    }
}

std::vector<FileUrl> AnalyzeWalk::grantedDescendantRoots(const FileUrl &url) const
{
    std::vector<FileUrl> candidates;
    for (const FileUrl &granted : m_configuration.grantedRoots()) {
        if (granted.path != url.path && pathInside(granted.path, url.path)
            && pathInside(granted.path, m_configuration.home().path) && m_configuration.containsPath(granted.path)
            && !m_configuration.excludedBeforeLookup(granted))
            candidates.push_back(granted);
    }
    // With outer folders first, comparing each candidate with the accepted ones is enough to drop
    // nested roots: of /h/x/a/b and /h/x/a only /h/x/a is kept, so b does not become a second
    // root.
    std::sort(candidates.begin(), candidates.end(),
        [](const FileUrl &a, const FileUrl &b) { return shorterThenText(a.path, b.path); });
    std::vector<FileUrl> accepted;
    for (FileUrl &candidate : candidates) {
        const bool nested = std::any_of(accepted.begin(), accepted.end(),
            [&](const FileUrl &outer) { return pathInside(candidate.path, outer.path); });
        if (!nested)
            accepted.push_back(std::move(candidate));
    }
    return accepted;
}

AnalyzeWalk::Result<void> AnalyzeWalk::includeGrantedDescendants(
    const FileUrl &url, std::int64_t depth, AnalyzeByteAccounting &accounting)
{
    for (const FileUrl &root : grantedDescendantRoots(url)) {
        // Depth counts the skipped levels as if they had been walked: for /h/x at depth 2, the
        // root /h/x/a/b is two components longer and gets depth 4.
        const std::int64_t relativeDepth = static_cast<std::int64_t>(pathComponents(root.path).size())
            - static_cast<std::int64_t>(pathComponents(url.path).size()) + depth;
        const auto includeRoot = [&]() -> Result<void> {
            if (auto checked = check(root.path, relativeDepth, true); !checked)
                return checked;
            auto grant = reviewedAccess(root);
            if (!grant)
                return std::unexpected(grant.error());
            UniqueFd parent;
            // The pinned parent holds the root's name only if the root is itself the grant. A root
            // under an outer grant, or under none, needs its own parent opened.
            if (*grant && (*grant)->url.path == root.path) {
                const int duplicate = ::fcntl((*grant)->parentFD.get(), F_DUPFD_CLOEXEC, 0);
                if (duplicate < 0)
                    return std::unexpected(AnalyzeWalkError::from(AnalyzeError::filesystem(root.path, errno)));
                parent = UniqueFd(duplicate);
            } else {
                auto opened = AnalyzeFS::openPhysical(root.parent());
                if (!opened)
                    return std::unexpected(AnalyzeWalkError::from(opened.error()));
                parent = std::move(*opened);
            }
            const auto stat = sys::statAt(parent.get(), root.lastComponent());
            if (!stat || !stat->isDirectory() || stat->owner != m_configuration.uid())
                return std::unexpected(
                    AnalyzeWalkError::refused("The granted folder is no longer an owned physical directory."));
            // Passed to measure as the expected root, so a folder replaced between this look and
            // the one in measure is not counted.
            auto record = AnalyzeFS::record(*stat, "");
            if (!record)
                return std::unexpected(AnalyzeWalkError::from(record.error()));
            auto measured = measure(root, parent.get(), &accounting, relativeDepth, *record);
            if (!measured)
                return std::unexpected(measured.error());
            return {};
        };
        const auto included = includeRoot();
        if (included)
            continue;
        // A depth stop on one root falls through without a second issue, and a shallower sibling
        // can still be measured.
        if (included.error().endsSiblings())
            return included;
        if (!included.error().isBudget())
            addIssue(root.path, AnalyzeIssueKind::unreadable, included.error().description);
    }
    return {};
}

} // namespace quarnvel
