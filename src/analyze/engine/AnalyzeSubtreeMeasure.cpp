#include "analyze/engine/AnalyzeSubtreeMeasure.h"

#include "analyze/engine/AnalyzeFS.h"
#include "analyze/engine/AnalyzeReadAhead.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalk.h"

#include <algorithm>
#include <climits>
#include <limits>
#include <unordered_map>

namespace quarnvel {

struct AnalyzeSubtree::Node {
    std::string name;
    AnalyzeSubtree subtree;
    bool nothingExcluded = false; // known to hold below the folder
    // The folder's own names were plain cases; a subfolder failing on another worker clears it.
    std::atomic<bool> plain = true;
    QueueLock childrenMutex; // subfolders are left on any worker, many at once
    std::atomic<bool> settled = false;
    // Being measured, measured, or being measured while the walk waits for it: only a node
    // the walk waits for costs a wake.
    static constexpr std::uint32_t pending = 0;
    static constexpr std::uint32_t ready = 1;
    static constexpr std::uint32_t awaited = 2;
    std::atomic<std::uint32_t> state = pending;
};

// One root measured: its folder, or only the named folders in it.
struct AnalyzeSubtreeMeasure::Run {
    std::string path;
    std::int64_t depth = 0;
    AnalyzeSubtreeMeasure::Ticket root = std::make_shared<AnalyzeSubtree::Node>();
    std::optional<std::unordered_map<std::string, AnalyzeSubtreeMeasure::Ticket>> named;
    std::vector<std::string> names; // of named, in the walk's order
};

namespace {

using Node = AnalyzeSubtree::Node;
using Ticket = AnalyzeSubtreeMeasure::Ticket;
using Run = AnalyzeSubtreeMeasure::Run;

Node &nodeOf(const WalkFolder &folder)
{
    return *static_cast<Node *>(folder.data.get());
}

// Sums the subfolders into the node when all of them and the node itself were complete; the
// first settling of a node is the one that counts.
void settle(Node &node, bool complete)
{
    if (node.settled.exchange(true))
        return;
    AnalyzeSubtree &subtree = node.subtree;
    std::int64_t entries = subtree.entries;
    std::int64_t allocated = subtree.allocated;
    std::int64_t logical = subtree.logical;
    for (const Ticket &child : subtree.children) {
        if (!complete)
            break;
        const AnalyzeSubtree &below = child->subtree;
        complete = below.complete && !__builtin_add_overflow(entries, below.entries, &entries)
            && !__builtin_add_overflow(allocated, below.allocated, &allocated)
            && !__builtin_add_overflow(logical, below.logical, &logical);
    }
    if (complete) {
        for (const Ticket &child : subtree.children) {
            auto &linked = child->subtree.linkedFiles;
            subtree.linkedFiles.insert(subtree.linkedFiles.end(), linked.begin(), linked.end());
        }
        subtree.children.clear();
        subtree.children.shrink_to_fit();
        subtree.entries = entries;
        subtree.allocated = allocated;
        subtree.logical = logical;
    }
    subtree.complete = complete;
    if (node.state.exchange(Node::ready) == Node::awaited)
        wakeSleepers(node.state, INT_MAX);
}

// One worker's policy: sums a folder's plain names, and marks it incomplete at anything else.
class SubtreeVisitor final : public TreeVisitor {
public:
    SubtreeVisitor(const AnalyzeScanConfiguration &configuration, Run &run, std::atomic<std::int64_t> &folders)
        : m_configuration(configuration)
        , m_run(run)
        , m_folders(folders)
    {
    }

    WalkStep entered(const WalkFolder &folder, int /*fd*/) override
    {
        Ticket node;
        if (!folder.parent) {
            node = m_run.root;
        } else if (const Ticket *named = namedChild(*folder.parent, folder.name)) {
            node = *named;
        } else {
            node = std::make_shared<Node>();
            node->name = folder.name;
        }
        const Node *parent = folder.parent ? &nodeOf(*folder.parent) : nullptr;
        node->subtree.record = FileRecord::fromStat(folder.stat);
        node->plain = AnalyzeFS::sizesInRange(folder.stat);
        node->nothingExcluded
            = (parent && parent->nothingExcluded) || m_configuration.nothingExcludedBelow(folder.path());
        folder.data = node;
        // Counted at once: the walk may read the count as soon as its last ticket is settled.
        m_folders.fetch_add(1, std::memory_order_relaxed);
        return WalkStep::descend;
    }

    bool admits(const WalkFolder &folder, const std::string &name) override
    {
        if (!folder.parent && m_run.named)
            return true; // the walk chose them
        Node &node = nodeOf(folder);
        if (node.nothingExcluded || !m_configuration.excludedPathBeforeLookup(folder.pathOf(name)))
            return true;
        node.plain = false;
        return false;
    }

    WalkStep visit(const WalkEntry &entry) override
    {
        const SysResult<RawStat> &stat = entry.stat;
        const bool enters = stat && stat->isDirectory() && !entry.otherMount;
        if (const Ticket *named = entry.folder ? namedChild(*entry.folder, entry.name) : nullptr) {
            if (!enters)
                settle(**named, false);
            return WalkStep::descend;
        }
        if (!entry.folder)
            return WalkStep::descend;
        Node &node = nodeOf(*entry.folder);
        AnalyzeSubtree &subtree = node.subtree;
        ++subtree.entries;
        if (!stat || entry.otherMount || !AnalyzeFS::sizesInRange(*stat)) {
            node.plain = false;
            return WalkStep::skip;
        }
        if (enters)
            return WalkStep::descend;
        if (stat->isRegular()) {
            const auto allocated = static_cast<std::int64_t>(stat->allocatedBytes());
            const auto logical = static_cast<std::int64_t>(stat->size);
            if (stat->links > 1)
                subtree.linkedFiles.push_back({stat->device, stat->inode, allocated, logical});
            else if (__builtin_add_overflow(subtree.allocated, allocated, &subtree.allocated)
                || __builtin_add_overflow(subtree.logical, logical, &subtree.logical))
                node.plain = false;
        }
        return WalkStep::skip;
    }

    WalkStep failed(const WalkFailure &failure) override
    {
        if (!failure.parent)
            return WalkStep::skip;
        nodeOf(*failure.parent).plain = false;
        if (const Ticket *named = namedChild(*failure.parent, failure.name))
            settle(**named, false);
        return WalkStep::skip;
    }

    WalkStep leave(const WalkFolder &folder, int fd) override
    {
        const Ticket node = std::static_pointer_cast<Node>(folder.data);
        // Unchanged since it was opened: no name in it came or went meanwhile.
        bool complete = node->plain.load();
        if (complete) {
            const auto now = sys::fstat(fd);
            complete = now && FileRecord::fromStat(*now) == *node->subtree.record;
        }
        settle(*node, complete);
        if (folder.parent && !namedChild(*folder.parent, folder.name)) {
            Node &parent = nodeOf(*folder.parent);
            std::lock_guard lock(parent.childrenMutex);
            parent.subtree.children.push_back(node);
        }
        return WalkStep::skip;
    }

private:
    const Ticket *namedChild(const WalkFolder &folder, const std::string &name) const
    {
        if (folder.parent || !m_run.named)
            return nullptr;
        const auto found = m_run.named->find(name);
        return found == m_run.named->end() ? nullptr : &found->second;
    }

    const AnalyzeScanConfiguration &m_configuration;
    Run &m_run;
    std::atomic<std::int64_t> &m_folders;
};

} // namespace

AnalyzeSubtreeMeasure::AnalyzeSubtreeMeasure(
    const AnalyzeScanConfiguration &configuration, unsigned workers, std::stop_token stop)
    : m_configuration(configuration)
    , m_workers(std::max(workers, 1u))
    , m_thread([this](std::stop_token own) { work(std::move(own)); })
    , m_cancel(std::move(stop), [this] { m_thread.request_stop(); })
{
}

AnalyzeSubtreeMeasure::~AnalyzeSubtreeMeasure()
{
    m_thread.request_stop();
    m_thread.join();
}

AnalyzeSubtreeMeasure::Ticket AnalyzeSubtreeMeasure::measure(const std::string &path, std::int64_t depth)
{
    auto run = std::make_shared<Run>();
    run->path = path;
    run->depth = depth;
    Ticket ticket = run->root;
    queue(std::move(run));
    return ticket;
}

std::vector<AnalyzeSubtreeMeasure::Ticket> AnalyzeSubtreeMeasure::measureChildren(
    const std::string &path, std::int64_t depth, const std::vector<std::string> &names)
{
    // The workers start the folders in the order the walk takes them, so the walk applies each
    // while the next ones are measured.
    auto run = std::make_shared<Run>();
    run->path = path;
    run->depth = depth;
    run->named.emplace();
    run->names = names;
    std::vector<Ticket> tickets;
    for (const std::string &name : names) {
        Ticket &node = (*run->named)[name];
        if (!node) {
            node = std::make_shared<Node>();
            node->name = name;
        }
        tickets.push_back(node);
    }
    queue(std::move(run));
    return tickets;
}

const AnalyzeSubtree &AnalyzeSubtreeMeasure::take(const Ticket &ticket)
{
    Node &node = *ticket;
    for (std::uint32_t state; (state = node.state.load()) != Node::ready;) {
        if (state == Node::awaited || node.state.compare_exchange_strong(state, Node::awaited))
            sleepWhileEquals(node.state, Node::awaited);
    }
    return node.subtree;
}

const std::string &AnalyzeSubtreeMeasure::nameOf(const Ticket &ticket)
{
    return ticket->name;
}

void AnalyzeSubtreeMeasure::queue(std::shared_ptr<Run> run)
{
    {
        std::lock_guard lock(m_mutex);
        m_runs.push_back(std::move(run));
    }
    m_queued.notify_one();
}

void AnalyzeSubtreeMeasure::work(std::stop_token stop)
{
    const AnalyzeScanLimits &limits = m_configuration.limits();
    for (;;) {
        std::shared_ptr<Run> run;
        {
            std::unique_lock lock(m_mutex);
            // Once stopped, the runs still queued are only settled.
            m_queued.wait(lock, stop, [&] { return !m_runs.empty(); });
            if (m_runs.empty())
                return;
            run = std::move(m_runs.front());
            m_runs.pop_front();
        }
        // The walk never opens a folder deeper than the depth budget.
        if (!stop.stop_requested() && run->depth <= limits.maximumDepth) {
            std::vector<SubtreeVisitor> visitors(m_workers, SubtreeVisitor(m_configuration, *run, m_foldersMeasured));
            TreeWalkOptions options;
            options.limits.depth = static_cast<std::uint32_t>(
                std::min<std::int64_t>(limits.maximumDepth - run->depth, std::numeric_limits<std::uint32_t>::max()));
            options.limits.children = limits.maximumDirectChildren;
            options.workers = m_workers;
            options.visitorFor = [&](unsigned worker) -> TreeVisitor & { return visitors[worker]; };
            if (run->named)
                options.rootNames = std::move(run->names);
            (void)TreeWalk::run(run->path, visitors[0], options, stop);
        }
        // Whatever the walk did not settle was not measured.
        settle(*run->root, false);
        if (run->named) {
            for (auto &[name, node] : *run->named)
                settle(*node, false);
        }
    }
}

} // namespace quarnvel
