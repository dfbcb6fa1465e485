// The walk on the calling thread: depth first, each folder's names in order.
#include "platform/fs/TreeWalkModes.h"
#include "platform/fs/TreeWalkReadAhead.h"

#include <deque>
#include <memory>
#include <optional>
#include <vector>

namespace quarnvel::walk {

namespace {

// One listing per level the walk stands in and a FolderChain for the descriptors, so a tree of
// any depth costs memory in step with its depth and a fixed number of descriptors.
class InOrderWalk {
public:
    InOrderWalk(WalkShared &shared, TreeVisitor &visitor)
        : m_shared(shared)
        , m_visitor(visitor)
        , m_keep(listingKeep(shared.options.limits))
    {
        if (shared.options.readAheadThreads)
            m_ahead = shared.options.readAheadThreads;
        else if (shared.options.readAhead > 0)
            m_ahead = std::make_shared<ReadAhead>(shared.options.readAhead);
    }

    WalkEnd run(WalkFolder root, SharedFd fd)
    {
        m_chain.emplace(fd, root.stat);
        if (!enter(std::move(root), std::move(fd), nullptr))
            return m_shared.ending();
        while (!m_levels.empty() && !m_shared.ended()) {
            Level &top = m_levels.back();
            const bool namesDone = top.next == top.names.size();
            if (namesDone && m_shared.options.subfoldersLastFirst && !top.namesTold) {
                if (!reachTop())
                    continue;
                top.namesTold = true;
                const WalkStep step = m_visitor.namesVisited(top.folder, m_top->get());
                if (step == WalkStep::stop)
                    m_shared.end(WalkEnd::stopped);
                else if (step == WalkStep::skip)
                    top.subfolders.clear();
                continue;
            }
            if (namesDone && top.subfolders.empty()) {
                leaveTop();
                continue;
            }
            if (!reachTop())
                continue;
            if (top.next == top.names.size()) {
                const Subfolder last = top.subfolders.back();
                top.subfolders.pop_back();
                m_name.assign(top.names.view(last.index));
                descend(top, last.index, last.stat, last.link);
                continue;
            }
            const std::size_t i = top.next++;
            m_name.assign(top.names.view(i));
            const bool ahead = !top.stats.empty();
            SysResult<RawStat> &stat = ahead ? top.stats[i] : m_stat;
            const EntryStep step
                = visitEntry(m_shared, m_visitor, top.folder, m_top->get(), m_name, stat, !ahead, top.names.type(i));
            const bool link = step == EntryStep::enterLink;
            if (step == EntryStep::cut) {
                top.next = top.names.size();
                top.subfolders.clear();
            } else if ((step == EntryStep::enter || link) && m_shared.options.subfoldersLastFirst) {
                top.subfolders.push_back({i, *stat, link});
            } else if (step == EntryStep::enter || link) {
                descend(top, i, *stat, link);
            }
        }
        return m_shared.ending();
    }

private:
    struct Subfolder {
        std::size_t index;
        RawStat stat;
        bool link; // a link the visitor follows
    };
    struct Level {
        WalkFolder folder;
        NameList names; // in walk order
        std::vector<SysResult<RawStat>> stats; // looked up ahead, or empty
        std::vector<std::shared_ptr<ReadJob>> pending; // by name, or empty
        std::size_t next = 0;
        std::vector<Subfolder> subfolders; // visited and still to enter, with subfoldersLastFirst
        bool namesTold = false; // namesVisited was asked
    };

    // The folder at the top of the walk; read, when given, holds its listing made ahead.
    bool enter(WalkFolder folder, SharedFd fd, FolderRead *read)
    {
        Level &level = pushLevel();
        level.folder = std::move(folder);
        const WalkStep step = m_visitor.enteredShared(level.folder, fd);
        bool listed = false;
        if (step == WalkStep::stop)
            m_shared.end(WalkEnd::stopped);
        else if (step == WalkStep::descend && read) {
            listed = checkListing(m_shared, m_visitor, level.folder, read->listError, read->names);
            level.names = std::move(read->names);
            level.stats = std::move(read->stats);
            if (listed && level.stats.size() != level.names.size()) { // cut short after it was read
                level.names.sort(m_shared.options.order);
                lookUpAll(fd->get(), level.names, level.stats);
            }
        } else if (step == WalkStep::descend) {
            listed = listEntered(m_shared, m_visitor, level.folder, fd->get(), level.names);
            if (listed && m_ahead)
                lookUpAll(fd->get(), level.names, level.stats);
        }
        if (!listed) {
            popLevel();
            return false;
        }
        if (level.folder.parent)
            m_chain->push(level.folder.name, fd, level.folder.stat);
        m_top = std::move(fd);
        if (m_ahead)
            queueReads(level);
        return true;
    }

    void descend(Level &top, std::size_t i, const RawStat &stat, bool link)
    {
        std::optional<FolderRead> read;
        if (!top.pending.empty() && top.pending[i]) {
            read = top.pending[i]->take();
            top.pending[i].reset();
        }
        SharedFd fd;
        RawStat own;
        std::optional<OpenFailure> failure;
        if (read && !read->failure && read->fd) {
            fd = std::move(read->fd);
            own = read->own;
        } else if (read && read->failure) {
            failure = read->failure;
        } else {
            // Not read ahead, or read and its descriptor let go: opened here, as the read saw it.
            auto opened = openChecked(
                m_top->get(), m_name.c_str(), read ? read->own : stat, link ? folderFlags & ~O_NOFOLLOW : folderFlags);
            if (opened) {
                fd = std::make_shared<const UniqueFd>(std::move(opened->fd));
                own = opened->stat;
            } else {
                failure = opened.error();
            }
        }
        if (!failure && !m_shared.seen.insert(own)) {
            if (link)
                return; // led to a folder already read: nothing new there
            failure = OpenFailure {WalkFailureKind::changed, 0};
        }
        if (failure) {
            (void)reportFailure(m_shared, m_visitor, {failure->kind, &top.folder, m_name, failure->error, 0});
            return;
        }
        if (m_shared.stop.stop_requested()) {
            m_shared.end(WalkEnd::cancelled);
            return;
        }
        (void)enter({&top.folder, m_name, own, top.folder.depth + 1, {}, static_cast<std::uint32_t>(i)}, std::move(fd),
            read ? &*read : nullptr);
    }

    // The deepest level's descriptor, fetched from the chain only once a name or its leave needs
    // it: going back up, levels with nothing left are passed without one. A folder no longer
    // reachable as it was entered is given up with the rest of its names.
    bool reachTop()
    {
        if (m_top || (m_top = m_chain->top()))
            return true;
        const WalkFolder &folder = m_levels.back().folder;
        (void)reportFailure(m_shared, m_visitor, {WalkFailureKind::changed, folder.parent, folder.name, 0, 0});
        popLevel();
        m_chain->pop();
        return false;
    }

    void leaveTop()
    {
        if (!m_shared.options.leaves) {
            popLevel();
            m_chain->pop();
            m_top.reset();
            return;
        }
        if (!reachTop())
            return;
        // The parent is reached now rather than after the leave, where the walk would reach it
        // anyway to go on.
        const SharedFd fd = std::exchange(m_top, nullptr);
        const bool root = m_levels.size() == 1;
        m_chain->pop();
        m_top = root ? nullptr : m_chain->top();
        const int parentFd = root ? m_shared.rootParentFd : (m_top ? m_top->get() : -1);
        if (m_visitor.leaveIn(m_levels.back().folder, fd->get(), parentFd) == WalkStep::stop)
            m_shared.end(WalkEnd::stopped);
        popLevel();
    }

    // A level left keeps its buffers for the next folder entered, so a walk allocates nothing
    // per folder once its largest listings were seen.
    Level &pushLevel()
    {
        if (m_spare.empty())
            return m_levels.emplace_back();
        Level &level = m_levels.emplace_back(std::move(m_spare.back()));
        m_spare.pop_back();
        return level;
    }

    void popLevel()
    {
        Level &level = m_levels.back();
        level.folder.data.reset(); // the visitor's, let go of as the level is
        level.names.clear();
        level.stats.clear();
        level.pending.clear();
        level.next = 0;
        level.subfolders.clear();
        level.namesTold = false;
        // Leaving a folder, the walk mostly enters the next beside it or goes on up.
        constexpr std::size_t spareLevels = 4;
        if (m_spare.size() < spareLevels)
            m_spare.push_back(std::move(level));
        m_levels.pop_back();
    }

    // Every subfolder but the first the walk enters, which is wanted at once: handed to a
    // thread, the walk would only wait for it, a whole chain of single folders long.
    void queueReads(Level &level)
    {
        level.pending.resize(level.names.size());
        bool first = true;
        const bool lastFirst = m_shared.options.subfoldersLastFirst;
        const std::size_t count = level.names.size();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t i = lastFirst ? count - 1 - k : k;
            const SysResult<RawStat> &stat = level.stats[i];
            if (!stat || !stat->isDirectory() || stat->device != level.folder.stat.device
                || stat->mountId != level.folder.stat.mountId)
                continue;
            if (std::exchange(first, false))
                continue;
            if (m_shared.options.readsAhead && !m_shared.options.readsAhead(level.folder, level.names.view(i)))
                continue;
            level.pending[i]
                = std::make_shared<ReadJob>(m_top, std::string(level.names.view(i)), *stat, m_keep, m_shared.options.order);
            m_jobs.push_back(level.pending[i]);
        }
        m_ahead->queue(m_jobs);
        m_jobs.clear();
    }

    WalkShared &m_shared;
    TreeVisitor &m_visitor;
    const std::int64_t m_keep;
    std::deque<Level> m_levels; // a deque: a folder's address holds while levels come and go below it
    std::vector<Level> m_spare; // left, their buffers kept
    std::optional<FolderChain> m_chain;
    SharedFd m_top; // the deepest level's descriptor, or null until reachTop
    std::string m_name; // the name being visited
    SysResult<RawStat> m_stat; // its look-up, when not made ahead
    std::vector<std::shared_ptr<ReadJob>> m_jobs; // queueReads' own, kept from folder to folder
    std::shared_ptr<ReadAhead> m_ahead; // last: its own threads stop before the levels go
};

} // namespace

WalkEnd walkInOrder(WalkShared &shared, TreeVisitor &visitor, WalkFolder root, SharedFd fd)
{
    return InOrderWalk(shared, visitor).run(std::move(root), std::move(fd));
}

} // namespace quarnvel::walk
