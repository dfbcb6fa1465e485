/*
 * Measures one item on demand: its own dates first, then, for a real directory, counts and byte
 * sums from a tree walk. The walk asks Tally about names through admits and hands it entries
 * through visit; Tally adds the totals straight to the inspection and gathers bytes per direct
 * child in a map. Passing a limit clears complete, which makes visit stop, and the figures so far
 * are still returned, whereas a requested stop yields no result. Last, the children are ranked and
 * cut to the largest few.
 */
#include "analyze/presentation/AnalyzeInspection.h"

#include "foundation/Date.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>

namespace quarnvel {

namespace {

// The direct child of the walk's root that holds the entry name of folder.
const std::string &directChild(const WalkFolder &folder, const std::string &name)
{
    if (!folder.parent)
        return name;
    const WalkFolder *child = &folder;
    // Climbs until the parent is the root, the one folder without a parent: for a/b/c.txt it goes
    // from b to a and returns "a".
    while (child->parent->parent)
        child = child->parent;
    return child->name;
}

// Counts and sums below the item, by its direct children, until a limit cuts it short.
class Tally : public TreeVisitor {
public:
    using Child = AnalyzeInspection::Child;

    Tally(AnalyzeInspection &inspection, const FileUrl &item, const AnalyzeInspection::Skip &skip, double deadline,
        std::int64_t entryLimit, const AnalyzeInspection::Now &now)
        : m_inspection(inspection)
        , m_item(item)
        , m_skip(skip)
        , m_deadline(deadline)
        , m_entryLimit(entryLimit)
        , m_now(now)
    {
    }

    std::map<std::string, Child> children;

    bool admits(const WalkFolder &folder, const std::string &name) override
    {
        // With a limit of 100 the 101st name trips it. Names that skip refuses are counted as
        // well.
        if (++m_visited > m_entryLimit || m_now() > m_deadline) {
            m_inspection.complete = false;
            return true; // and visit ends the walk
        }
        // An empty skip refuses nothing; calling it untested would throw.
        if (m_skip && m_skip(FileUrl::file(folder.pathOf(name)))) {
            ++m_inspection.skipped;
            return false;
        }
        return true;
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        if (!m_inspection.complete)
            return WalkStep::stop;
        if (!entry.stat)
            return WalkStep::skip;
        const RawStat &stat = *entry.stat;
        const bool direct = !entry.folder->parent;
        const std::string &childName = directChild(*entry.folder, entry.name);
        if (!stat.isDirectory()) {
            const auto allocated = static_cast<std::int64_t>(stat.allocatedBytes());
            ++m_inspection.files;
            m_inspection.allocated += allocated;
            m_inspection.logical += static_cast<std::int64_t>(stat.size);
            // The child is made by the first file met at or below it. A file deeper down proves
            // the child is a directory, hence !direct.
            auto [child, inserted] = children.try_emplace(childName, Child {m_item.appending(childName), !direct, 0});
            child->second.bytes += allocated;
            return WalkStep::skip;
        }
        ++m_inspection.folders;
        // A direct folder gets its entry even when empty, with 0 bytes. If the entry exists
        // already, try_emplace leaves it as it is, so the flag is set separately.
        if (direct) {
            auto [child, inserted] = children.try_emplace(childName, Child {m_item.appending(childName), true, 0});
            child->second.isDirectory = true;
        }
        return WalkStep::descend;
    }

private:
    AnalyzeInspection &m_inspection;
    const FileUrl &m_item;
    const AnalyzeInspection::Skip &m_skip;
    const double m_deadline;
    const std::int64_t m_entryLimit;
    const AnalyzeInspection::Now &m_now;
    std::int64_t m_visited = 0;
};

} // namespace

double AnalyzeInspection::steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<AnalyzeInspection> AnalyzeInspection::measure(const FileUrl &item, const Skip &skip,
    double budgetSeconds, std::int64_t entryLimit, std::stop_token stop, const Now &now)
{
    AnalyzeInspection inspection;
    // A refused item is not even looked up, so its result has no dates and zero counts.
    if (skip && skip(item)) {
        inspection.complete = false;
        inspection.isProtected = true;
        return inspection;
    }
    const SysResult<RawStat> own = sys::statAt(AT_FDCWD, item.path);
    if (own) {
        inspection.modified = dateFromFileTime(own->modifiedSeconds, own->modifiedNanoseconds);
        if (own->hasBirthTime)
            inspection.created = dateFromFileTime(own->bornSeconds, own->bornNanoseconds);
    }
    // A link to a folder ends here too and is never walked. The item's own size is reported, but
    // files stays 0 because it counts only what lies below.
    if (!own || !own->isDirectory() || own->isSymlink()) {
        if (own) {
            inspection.allocated = static_cast<std::int64_t>(own->allocatedBytes());
            inspection.logical = static_cast<std::int64_t>(own->size);
        }
        return inspection;
    }

    Tally tally(inspection, item, skip, now() + budgetSeconds, entryLimit, now);
    TreeWalkOptions options;
    options.crossMounts = true; // the item is measured whole, as the user sees it
    options.leaves = false;
    // A folder that cannot be opened or listed counts nowhere.
    if (TreeWalk::run(item.path, tally, options, std::move(stop)) == WalkEnd::cancelled)
        return std::nullopt;
    std::map<std::string, Child> &children = tally.children;

    std::vector<Child> ranked;
    ranked.reserve(children.size());
    for (auto &[name, child] : children)
        ranked.push_back(std::move(child));
    // The map yields the children by name and the stable sort keeps that order among equal sizes,
    // so ties at the cut are settled by name.
    std::ranges::stable_sort(ranked, std::ranges::greater {}, &Child::bytes);
    if (ranked.size() > largestKept)
        ranked.resize(largestKept);
    inspection.largest = std::move(ranked);
    return inspection;
}

} // namespace quarnvel
