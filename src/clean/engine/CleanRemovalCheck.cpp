// Comparing an item's tree as it is now with its reviewed manifest.
#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanRemovalService.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>

namespace quarnvel {

// Gives the state a reviewed record should have now. An inode this removal has not touched is
// returned as reviewed; one reviewed with 3 links and unlinked once is expected with 2, under this
// record's own path.
CleanResult<FileRecord> adjusted(const FileRecord &record, const CleanOwnUnlinks &ownUnlinks)
{
    const auto found = ownUnlinks.find({record.device, record.inode});
    if (found == ownUnlinks.end())
        return record;
    // The stored original has no path, since several names share it, so the path is cleared before
    // comparing. A difference means the manifest holds two states for one inode, and no single
    // expectation would fit both.
    FileRecord bare = record;
    bare.path = {};
    if (bare != found->second.original)
        return std::unexpected(
            CleanEngineError::invalidPlan("Shared inode did not have a consistent reviewed fingerprint."));
    FileRecord expected = found->second.current;
    expected.path = record.path;
    return expected;
}

// Without a callback there is nothing further to ask, and the check passes.
CleanResult<void> CleanRemovalService::additionalValidation() const
{
    if (m_additionalValidation)
        return m_additionalValidation();
    return {};
}

// Walks the item's tree afresh and accepts it only if it matches the manifest entry for entry,
// allowing for the names this removal has unlinked itself.
CleanResult<void> CleanRemovalService::revalidate(
    const CleanItem &item, int homeFd, const CleanOwnUnlinks &ownUnlinks, const std::stop_token &stop) const
{
    if (auto passed = additionalValidation(); !passed)
        return passed;
    const auto components = QV_TRY(NoFollowFS::relativeComponents(item.url, m_configuration.home));
    const ParentEntry parent = QV_TRY(NoFollowFS::openParent(components, homeFd));
    const CleanTreeFingerprint &reviewed = item.fingerprint;
    const std::optional<FileRecord> top = item.fingerprint.root();
    if (!top)
        return std::unexpected(CleanEngineError::invalidPlan("Removal manifest has no root identity."));

    const CleanWalkRequest request {parent.fd.get(), parent.name, item.url, top->device, top->mountID,
        m_configuration.maximumEntries, item.linkPolicy};
    CleanWalkState walk;
    std::vector<CleanScanIssue> issues;
    if (auto walked = CleanFS::walk(request, walk, issues, {}, stop); !walked)
        return walked;

    // Each reviewed record is expected as this removal's own unlinks have changed it.
    for (const FileRecord &record : reviewed)
        (void)QV_TRY(adjusted(record, ownUnlinks));
    // The comparison below goes position by position, so the fresh records are put in path order
    // first. An added or missing entry makes the lengths differ and fails it too.
    walk.records.sortByRelativePath();
    RelativePathMatch paths;
    const auto same = [&](const FileRecord &now, const FileRecord &then) {
        // An inconsistent inode counts as a mismatch here, but the loop above has already returned
        // that case with its own message.
        const auto expected = adjusted(then, ownUnlinks);
        return expected && now.matches(*expected, paths);
    };
    // Any issue the walk reported refuses the item, even when the records found all match.
    if (!issues.empty() || !std::ranges::equal(walk.records.matchable(), reviewed.matchable(), same))
        return std::unexpected(
            CleanEngineError::invalidPlan("Files changed since scan; scan again: " + item.displayName));
    return {};
}

// The tree is walked only after the item itself and the list of running applications have passed.
CleanResult<void> CleanRemovalService::checkItem(
    const CleanItem &item, int homeFd, const CleanOwnUnlinks &ownUnlinks, const std::stop_token &stop) const
{
    if (auto valid = validate(item, m_activeBundleIDs()); !valid)
        return valid;
    return revalidate(item, homeFd, ownUnlinks, stop);
}

// Fails only for a plan of another home, a home that cannot be opened, or cancellation. No unlinks
// have happened yet, so the items are compared with their records exactly as reviewed.
CleanResult<void> CleanRemovalService::preflight(const CleanRemovalPlan &plan, std::stop_token stop) const
{
    if (!sameHome(plan.home))
        return std::unexpected(CleanEngineError::invalidPlan("Removal plan belongs to another home."));
    const UniqueFd home = QV_TRY(NoFollowFS::openHome(m_configuration.home));
    for (const CleanItem &item : plan.items) {
        if (stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        // An item that no longer checks out is skipped by the removal, with its reason.
        if (auto checked = checkItem(item, home.get(), {}, stop); !checked && checked.error().isCancellation())
            return checked;
    }
    return {};
}

} // namespace quarnvel
