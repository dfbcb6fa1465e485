/*
 * Deletes one entry of an open folder, and everything below it when it is a folder, by acting as
 * the visitor of a TreeWalk. Going down, RemovalWalk unlinks files and lets the walk into folders;
 * going up, it tries to unlink the folders in which nothing was kept. Both ways meet in unlink,
 * which asks the policy and the stop token a last time. What stays is recorded by level in m_kept,
 * which relies on calls arriving depth first on one thread.
 */
#include "platform/fs/RemoveTree.h"

#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"
#include "platform/fs/WalkParent.h"
#include "platform/fs/WalkRelativePaths.h"

#include <cerrno>
#include <fcntl.h>
#include <vector>

namespace quarnvel {

namespace {

RemovalFailureKind removalKind(WalkFailureKind kind)
{
    switch (kind) {
    case WalkFailureKind::open:
        return RemovalFailureKind::open;
    case WalkFailureKind::listing:
        return RemovalFailureKind::listing;
    case WalkFailureKind::changed:
    case WalkFailureKind::children: // no limits are set: never met
    case WalkFailureKind::cut:
    case WalkFailureKind::depth:
    case WalkFailureKind::entries:
        break;
    }
    return RemovalFailureKind::changed;
}

// The policy's removal over the walk's post-order: files go as they are visited, folders as
// they are left, each by its name in the folder that holds it.
class RemovalWalk : public TreeVisitor {
public:
    RemovalWalk(int rootParentFd, RemovalVisitor &visitor, std::stop_token stop)
        : m_rootParentFd(rootParentFd)
        , m_visitor(visitor)
        , m_stop(std::move(stop))
    {
    }

    [[nodiscard]] RemovalEnd end(WalkEnd walked) const
    {
        // Cancelling is tested first because unlink also answers a cancel with WalkStep::stop,
        // which the walk reports as stopped; m_cancelled tells the two apart.
        if (m_cancelled || walked == WalkEnd::cancelled)
            return RemovalEnd::cancelled;
        if (m_stopped)
            return RemovalEnd::stopped;
        return m_anyKept ? RemovalEnd::kept : RemovalEnd::removed;
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        // Numbered like WalkFolder::depth: the root is 0 and a name directly in it 1, so depth is
        // also the number of folders above the entry.
        const std::uint32_t depth = entry.folder ? entry.folder->depth + 1 : 0;
        const std::string relative = m_paths.of(entry.folder, entry.name);
        if (!entry.stat)
            return fail({RemovalFailureKind::lookUp, entry.name, relative, entry.stat.error().code}, depth);
        const RemovalEntry removal {entry.folderFd, entry.name, relative, *entry.stat};
        // The policy is asked before the mount check, so it can keep a mount point without a
        // failure being reported.
        if (const WalkStep step = decided(m_visitor.admit(removal), depth); step != WalkStep::descend)
            return step;
        if (entry.otherMount || (!entry.folder && !onParentMount(*entry.stat)))
            return fail({RemovalFailureKind::mount, entry.name, relative, 0}, depth);
        if (entry.stat->isDirectory())
            return WalkStep::descend;
        return unlink(removal, depth, 0);
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        (void)m_paths.enter(folder);
        // Entering a second folder at depth 2 cuts the vector to three flags and clears m_kept[2],
        // so nothing kept in its sibling carries over, while levels 0 and 1 hold on to theirs.
        m_kept.resize(folder.depth + 1);
        m_kept[folder.depth] = false;
        return WalkStep::descend;
    }

    WalkStep leave(const WalkFolder &folder, int fd) override
    {
        if (m_kept[folder.depth])
            return WalkStep::skip;
        const std::string &relative = m_paths.at(folder);
        if (!folder.parent)
            return unlink({m_rootParentFd, folder.name, relative, folder.stat, fd}, 0, AT_REMOVEDIR);
        // A folder moved elsewhere meanwhile is left where it went.
        const auto parent = reopenParent(folder, fd);
        if (!parent)
            return fail({RemovalFailureKind::changed, folder.name, relative, 0}, folder.depth);
        return unlink({parent->get(), folder.name, relative, folder.stat, fd}, folder.depth, AT_REMOVEDIR);
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        const std::uint32_t depth = failure.parent ? failure.parent->depth + 1 : 0;
        const std::string relative = m_paths.of(failure.parent, failure.name);
        return fail({removalKind(failure.kind), failure.name, relative, failure.error}, depth);
    }

private:
    // The walk sees its root as an entry of no folder: its mount is compared here.
    [[nodiscard]] bool onParentMount(const RawStat &root) const
    {
        // If the parent cannot be read the answer is false, and the root is refused as lying on
        // another mount.
        const auto parent = sys::fstat(m_rootParentFd);
        return parent && parent->device == root.device && parent->mountId == root.mountId;
    }

    // An entry at depth stays: so do the folders that hold it.
    void keep(std::uint32_t depth)
    {
        // Held apart from the levels because an entry at depth 0 has no folder to mark, yet the
        // end must be kept. An entry at depth 2 marks levels 0 and 1.
        m_anyKept = true;
        for (std::uint32_t level = 0; level < depth && level < m_kept.size(); ++level)
            m_kept[level] = true;
    }

    // descend for remove; the step that ends the entry otherwise.
    WalkStep decided(RemovalStep step, std::uint32_t depth)
    {
        if (step == RemovalStep::stop) {
            m_stopped = true;
            return WalkStep::stop;
        }
        if (step == RemovalStep::keep) {
            keep(depth);
            return WalkStep::skip;
        }
        return WalkStep::descend;
    }

    WalkStep fail(const RemovalFailure &failure, std::uint32_t depth)
    {
        // An answer other than stop counts as keep, even remove, so the folders above are not
        // tried afterwards.
        if (m_visitor.failed(failure) == RemovalStep::stop) {
            m_stopped = true;
            return WalkStep::stop;
        }
        keep(depth);
        return WalkStep::skip;
    }

    WalkStep unlink(const RemovalEntry &entry, std::uint32_t depth, int flags)
    {
        if (cancelled())
            return WalkStep::stop;
        if (const WalkStep step = decided(m_visitor.unlinking(entry), depth); step != WalkStep::descend)
            return step;
        if (cancelled())
            return WalkStep::stop;
        // For a folder, its whole contents were removed since it was opened, so the name is looked
        // up anew. One that has vanished counts as changed too.
        const auto named = sys::statAt(entry.parentFd, entry.name);
        if (!named || !named->sameObject(entry.stat) || named->isDirectory() != entry.stat.isDirectory())
            return fail({RemovalFailureKind::changed, entry.name, entry.relative, 0}, depth);
        // With AT_REMOVEDIR only an empty folder goes: a name created in it after the listing
        // makes this fail, and the folder stays.
        if (auto unlinked = sys::unlinkat(entry.parentFd, entry.name, flags); !unlinked)
            return fail({RemovalFailureKind::unlink, entry.name, entry.relative, unlinked.error().code}, depth);
        if (m_visitor.unlinked(entry) == RemovalStep::stop) {
            m_stopped = true;
            return WalkStep::stop;
        }
        return WalkStep::skip;
    }

    [[nodiscard]] bool cancelled()
    {
        m_cancelled = m_cancelled || m_stop.stop_requested();
        return m_cancelled;
    }

    const int m_rootParentFd;
    RemovalVisitor &m_visitor;
    const std::stop_token m_stop;
    WalkRelativePaths m_paths;
    std::vector<bool> m_kept; // whether the folder at that depth holds something that stays
    bool m_anyKept = false;
    bool m_stopped = false;
    bool m_cancelled = false;
};

} // namespace

RemovalEnd removeTree(int parentFd, const std::string &name, RemovalVisitor &visitor, std::stop_token stop)
{
    RemovalWalk removal(parentFd, visitor, stop);
    if (!sys::isPlainName(name)) {
        (void)visitor.failed({RemovalFailureKind::lookUp, name, {}, EINVAL}); // nothing to keep or go on with
        return RemovalEnd::stopped;
    }
    // The defaults matter: one worker keeps the calls in order on this thread, and leaves stays
    // on, without which no folder would be unlinked.
    TreeWalkOptions options;
    options.order = namesByBytes;
    // The name is passed as the path too, because the walk makes the path the root folder's name
    // and leave unlinks the root by that name in parentFd. A longer path would be looked up from
    // parentFd and miss.
    const WalkEnd walked = TreeWalk::run(parentFd, name, name, removal, options, std::move(stop));
    return removal.end(walked);
}

} // namespace quarnvel
