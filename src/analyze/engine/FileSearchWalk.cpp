#include "analyze/engine/FileSearchWalk.h"

#include "platform/UsableProcessors.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <chrono>
#include <dirent.h>
#include <iterator>
#include <memory>

namespace quarnvel {

namespace {

} // namespace

FileSearchHit FileSearchWalk::hitOf(const RawStat &status, const std::string &path)
{
    FileSearchHit hit;
    hit.isDirectory = status.isDirectory();
    hit.url = hit.isDirectory ? FileUrl::directory(path) : FileUrl::file(path);
    if (!hit.isDirectory)
        hit.size = static_cast<std::int64_t>(status.size);
    hit.modifiedAt = Date(std::chrono::seconds(status.modifiedSeconds));
    return hit;
}

namespace {

void appendPathName(std::string &path, std::string_view name)
{
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
}

} // namespace

// One worker's visitor. Its folders' paths are spelled in one buffer by depth: down a chain a
// folder adds its name to its parent's, and a folder whose parent this worker did not enter last
// (taken from another worker's stack) spells its path again from the root.
class FileSearchWalk::Visitor : public TreeVisitor {
public:
    explicit Visitor(FileSearchWalk &walk)
        : m_walk(walk)
    {
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        place(folder);
        if (side(folder.depth) == Side::after || !m_walk.entered())
            return WalkStep::skip;
        return WalkStep::descend;
    }

    bool admitsListed(const WalkFolder &folder, const std::string &name, unsigned char type) override
    {
        Level &level = m_levels[folder.depth];
        const std::uint32_t index = level.next++;
        const Side where = side(folder.depth);
        if (where == Side::after || (where == Side::split && index > level.split))
            return false;
        m_typeUnknown = type == DT_UNKNOWN;
        if (m_typeUnknown)
            return true; // its look-up tells
        if (type != DT_DIR && !m_walk.m_rules.names.matches(name))
            return false;
        return !excluded(pathOf(folder, name));
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!entry.stat)
            return WalkStep::skip;
        const bool directory = entry.stat->isDirectory();
        const std::string &path = pathOf(*entry.folder, entry.name);
        if ((m_typeUnknown && excluded(path)) || (directory && m_walk.m_rules.trashInfo(*entry.stat)))
            return WalkStep::skip;
        if (m_walk.m_rules.names.matches(entry.name)) {
            const std::uint32_t depth = entry.folder->depth;
            Place place {m_walk.m_rootIndex};
            for (std::uint32_t d = 1; d <= depth; ++d)
                place.push_back(m_levels[d].index);
            place.push_back(m_levels[depth].next - 1);
            m_walk.add(std::move(place), path, hitOf(*entry.stat, path));
        }
        return WalkStep::descend;
    }

private:
    // Where a folder's names lie against the place of the last hit kept at the limit.
    enum class Side {
        before, // every one: wanted
        after, // none
        split, // those up to split
    };

    struct Level {
        std::shared_ptr<void> mark; // the folder's, so a folder met later is known to be this one
        std::size_t length = 0; // of its path in m_path
        std::uint32_t index = 0; // its place among its parent's names
        std::uint32_t next = 0; // the place of its next name
        std::uint64_t boundChanges = UINT64_MAX; // of the walk when its side was last found
        Side side = Side::before;
        std::uint32_t split = 0;
    };

    void place(const WalkFolder &folder)
    {
        auto mark = std::make_shared<char>();
        folder.data = mark;
        const std::uint32_t depth = folder.depth;
        if (!folder.parent || m_levels.size() < depth || m_levels[depth - 1].mark != folder.parent->data) {
            std::vector<const WalkFolder *> above;
            for (const WalkFolder *up = folder.parent; up; up = up->parent)
                above.push_back(up);
            m_levels.clear();
            m_path.clear();
            for (auto up = above.rbegin(); up != above.rend(); ++up)
                push(**up, (*up)->data);
        }
        m_levels.resize(depth);
        m_path.resize(depth == 0 ? 0 : m_levels.back().length);
        push(folder, std::move(mark));
    }

    void push(const WalkFolder &folder, std::shared_ptr<void> mark)
    {
        if (folder.parent)
            appendPathName(m_path, folder.name);
        else
            m_path = folder.name;
        m_levels.push_back({std::move(mark), m_path.size(), folder.index});
    }

    const std::string &pathOf(const WalkFolder &folder, std::string_view name)
    {
        m_path.resize(m_levels[folder.depth].length);
        appendPathName(m_path, name);
        return m_path;
    }

    [[nodiscard]] bool excluded(const std::string &path) const
    {
        return m_walk.m_rules.search.configuration.excludedPathBeforeLookup(path);
    }

    // The side of the folder at depth, found again whenever the bound moved.
    Side side(std::uint32_t depth)
    {
        Level &level = m_levels[depth];
        const std::uint64_t changes = m_walk.m_boundChanges.load(std::memory_order_acquire);
        if (changes == level.boundChanges)
            return level.side;
        if (changes == 0) { // no bound yet: every name is wanted, and no lock is taken
            level.boundChanges = 0;
            level.side = Side::before;
            return level.side;
        }
        std::lock_guard lock(m_walk.m_mutex);
        level.boundChanges = m_walk.m_boundChanges.load(std::memory_order_relaxed);
        level.side = Side::before;
        if (const std::optional<Place> &bound = m_walk.m_bound) {
            level.side = Side::after; // the bound is this folder or lies above it
            for (std::uint32_t d = 0; d <= depth && d < bound->size(); ++d) {
                const std::uint32_t own = d == 0 ? m_walk.m_rootIndex : m_levels[d].index;
                if (own != (*bound)[d]) {
                    level.side = own < (*bound)[d] ? Side::before : Side::after;
                    return level.side;
                }
            }
            if (bound->size() > depth + 1) { // the bound lies below this folder
                level.side = Side::split;
                level.split = (*bound)[depth + 1];
            }
        }
        return level.side;
    }

    FileSearchWalk &m_walk;
    std::vector<Level> m_levels; // by depth, down to the folder entered last
    std::string m_path;
    bool m_typeUnknown = false; // the entry admitted last was checked only once looked up
};

FileSearchWalk::FileSearchWalk(Rules rules, Table &table)
    : m_rules(std::move(rules))
    , m_table(table)
    , m_room(m_rules.search.limit > table.size() ? m_rules.search.limit - table.size() : 0)
    , m_changed(!table.empty())
{
}

FileSearchWalk::~FileSearchWalk() = default;

bool FileSearchWalk::full()
{
    std::lock_guard lock(m_mutex);
    return m_walkHits.size() >= m_room;
}

bool FileSearchWalk::root(const std::string &path, std::stop_token stop)
{
    {
        std::lock_guard lock(m_mutex);
        m_progress.root = FileUrl::directory(path);
        m_stop = stop;
        m_turnedAway = false;
    }
    TreeWalkOptions options;
    options.crossMounts = true;
    options.leaves = false;
    constexpr unsigned mostWorkers = 8;
    options.workers = m_rules.search.workers > 0 ? m_rules.search.workers : std::min(usableProcessors(), mostWorkers);
    std::vector<Visitor> visitors;
    visitors.reserve(options.workers);
    for (unsigned i = 0; i < options.workers; ++i)
        visitors.emplace_back(*this);
    options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return visitors[worker]; };
    const WalkEnd end = TreeWalk::run(path, visitors[0], options, std::move(stop));
    report();
    const bool walked = full() || (end != WalkEnd::cancelled && !m_turnedAway);
    ++m_rootIndex;
    return walked;
}

void FileSearchWalk::report()
{
    std::lock_guard lock(m_mutex);
    reportLocked();
}

void FileSearchWalk::reportLocked()
{
    if (!m_changed)
        return;
    m_changed = false;
    if (m_rules.changed)
        m_rules.changed(m_table);
}

bool FileSearchWalk::entered()
{
    std::lock_guard lock(m_mutex);
    // Checked under the lock: once a progress report stopped the search, no folder follows it.
    if (m_stop.stop_requested()) {
        m_turnedAway = true; // the walk may end as finished, on workers that list nothing more
        return false;
    }
    ++m_progress.folders;
    reportLocked();
    if (m_rules.search.progress)
        m_rules.search.progress(m_progress);
    return true;
}

void FileSearchWalk::add(Place place, const std::string &path, FileSearchHit hit)
{
    std::lock_guard lock(m_mutex);
    const std::size_t most = m_room;
    if (most == 0 || m_table.contains(path))
        return;
    if (m_walkHits.size() >= most) {
        const auto last = std::prev(m_walkHits.end());
        if (!(place < last->first))
            return;
        m_table.erase(last->second);
        m_walkHits.erase(last);
    }
    m_walkHits.emplace(std::move(place), path);
    m_table.emplace(path, std::move(hit));
    m_changed = true;
    if (m_walkHits.size() >= most) {
        m_bound = std::prev(m_walkHits.end())->first;
        m_boundChanges.fetch_add(1, std::memory_order_release);
    }
}

} // namespace quarnvel
