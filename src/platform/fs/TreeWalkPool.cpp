// The walk on several workers that share a stack of folders.
#include "platform/QueueLock.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalkModes.h"
#include "platform/fs/WalkBlockPool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <dirent.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace quarnvel::walk {

namespace {

// A folder taken or queued. It keeps its parent alive until it is settled, so every folder's
// parent pointer holds while anything below it is pending.
struct Node {
    WalkFolder folder;
    std::shared_ptr<Node> parentNode; // null for the root
    RawStat expected; // the parent's look-up of its name
    bool listed = false; // entered and listed: left once its subtree is
    // Itself, then each subfolder queued; the worker that brings it to zero settles it.
    std::atomic<std::size_t> unfinished = 1;
    // The lister, then each subfolder not yet opened below it.
    std::atomic<std::size_t> unopened = 1;
    QueueLock fdMutex; // taken by every subfolder opened below it, many at once
    SharedFd fd; // held while within the budget, under fdMutex
    bool pinned = false; // the root's, never let go

    Node() = default;
    Node(const Node &) = delete;
    Node &operator=(const Node &) = delete;
    // A chain held by nothing else is let go a level at a time: left to the destructors, a
    // walk ended deep in a chain would recurse once per level on the thread's stack.
    ~Node()
    {
        std::shared_ptr<Node> up = std::move(parentNode);
        while (up && up.use_count() == 1)
            up = std::move(up->parentNode);
    }
};

using NodePtr = std::shared_ptr<Node>;

// Descriptors folders may hold for their subfolders and their leave: half of those still free,
// the rest left to the workers' own and to the caller.
std::size_t descriptorBudget()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 16;
    std::size_t open = 0;
    if (DIR *listing = ::opendir("/proc/self/fd")) {
        while (::readdir(listing))
            ++open;
        ::closedir(listing);
    }
    const std::size_t soft = limit.rlim_cur == RLIM_INFINITY ? 1 << 20 : static_cast<std::size_t>(limit.rlim_cur);
    return std::clamp<std::size_t>(soft > open ? (soft - open) / 2 : 0, 16, 4096);
}

class PoolWalk {
public:
    PoolWalk(WalkShared &shared, unsigned workers)
        : m_shared(shared)
        , m_workers(workers)
        , m_budget(descriptorBudget())
        , m_nodes(sizeof(Node) + nodeOverhead, workers)
        , m_fds(sizeof(UniqueFd) + nodeOverhead, workers)
    {
    }

    WalkEnd run(WalkFolder root, SharedFd fd)
    {
        auto node = std::allocate_shared<Node>(WalkBlockAllocator<Node>(m_nodes.worker(0)));
        node->folder = std::move(root);
        node->fd = std::move(fd);
        node->pinned = true;
        m_stack.push_back(std::move(node));
        {
            std::vector<std::jthread> threads;
            for (unsigned i = 1; i < m_workers; ++i)
                threads.emplace_back([this, i] { work(i); });
            work(0);
        }
        m_stack.clear();
        return m_shared.ending();
    }

private:
    // What one worker keeps from folder to folder, so a listing allocates nothing once the
    // largest folder was seen.
    struct Worker {
        TreeVisitor &visitor;
        WalkBlockPool::Cache &nodes;
        WalkBlockPool::Cache &fds;
        NameList names;
        std::string name;
        SysResult<RawStat> stat;
        std::vector<NodePtr> batch;
        NodePtr next; // a subfolder of the folder just listed, taken without the stack
        // That folder's descriptor, still in hand: down a chain deeper than the budget, the
        // next level opens below it instead of being reached again from an ancestor.
        SharedFd nextParent;
    };

    void work(unsigned i)
    {
        Worker worker {m_shared.options.visitorFor(i), m_nodes.worker(i), m_fds.worker(i), {}, {}, {}, {}, {}, {}};
        while (!m_done.load(std::memory_order_acquire)) {
            const std::uint32_t seen = m_wakes.load();
            NodePtr node;
            {
                std::lock_guard lock(m_mutex);
                if (!m_stack.empty()) {
                    node = std::move(m_stack.back());
                    m_stack.pop_back();
                }
            }
            if (!node) {
                ++m_sleeping;
                if (!m_done.load())
                    m_wakes.wait(seen);
                --m_sleeping;
                continue;
            }
            // A chain of single subfolders goes on on one worker, never waking another.
            for (; node; node = std::move(worker.next))
                process(worker, std::move(node));
            if (m_shared.ended())
                finish();
        }
    }

    void finish()
    {
        m_done.store(true, std::memory_order_release);
        m_wakes.fetch_add(1);
        m_wakes.notify_all();
    }

    // Below everything queued when bottom: the root's subfolders are started in their order.
    void push(std::vector<NodePtr> &batch, bool bottom)
    {
        {
            std::lock_guard lock(m_mutex);
            if (bottom) {
                m_stack.insert(
                    m_stack.begin(), std::make_move_iterator(batch.rbegin()), std::make_move_iterator(batch.rend()));
            } else {
                for (NodePtr &node : batch)
                    m_stack.push_back(std::move(node));
            }
        }
        // A worker that looked at the stack before the push sees the count change and does not
        // sleep; of those asleep, one is woken for each folder, no more.
        m_wakes.fetch_add(1);
        const std::size_t sleeping = m_sleeping.load();
        if (sleeping > 0 && batch.size() >= sleeping) {
            m_wakes.notify_all();
        } else {
            for (std::size_t i = 0; i < sleeping && i < batch.size(); ++i)
                m_wakes.notify_one();
        }
        batch.clear();
    }

    void process(Worker &worker, NodePtr node)
    {
        SharedFd parentFd = std::move(worker.nextParent);
        if (m_shared.ended())
            return;
        SharedFd fd = node->pinned ? node->fd : openBelowParent(worker, *node, std::move(parentFd));
        if (fd)
            list(worker, node, fd);
        settle(worker, std::move(node), std::move(fd));
    }

    SharedFd openBelowParent(Worker &worker, Node &node, SharedFd parentFd)
    {
        Node &parent = *node.parentNode;
        if (!parentFd)
            parentFd = descriptorOf(worker, parent);
        std::optional<OpenFailure> failure;
        SharedFd fd;
        if (!parentFd) {
            failure = OpenFailure {WalkFailureKind::changed, 0};
        } else if (auto opened = openChecked(parentFd->get(), node.folder.name.c_str(), node.expected)) {
            node.folder.stat = opened->stat;
            fd = shareFd(worker, std::move(opened->fd));
            if (!m_shared.seen.insert(node.folder.stat))
                failure = OpenFailure {WalkFailureKind::changed, 0};
        } else {
            failure = opened.error();
        }
        opened(parent);
        if (!failure)
            return fd;
        (void)reportFailure(
            m_shared, worker.visitor, {failure->kind, node.folder.parent, node.folder.name, failure->error, 0});
        return nullptr;
    }

    // Lists, looks up and visits the folder's names and queues its subfolders.
    void list(Worker &worker, const NodePtr &node, const SharedFd &fd)
    {
        WalkFolder &folder = node->folder;
        TreeVisitor &visitor = worker.visitor;
        const WalkStep step = visitor.entered(folder, fd->get());
        if (step == WalkStep::stop)
            m_shared.end(WalkEnd::stopped);
        if (step != WalkStep::descend || !listEntered(m_shared, visitor, folder, fd->get(), worker.names))
            return;
        node->listed = true;
        constexpr std::size_t batchSize = 64;
        bool holding = node->pinned;
        for (std::size_t i = 0; i < worker.names.size(); ++i) {
            worker.name.assign(worker.names.name(i));
            const EntryStep entry = visitEntry(m_shared, visitor, folder, fd->get(), worker.name, worker.stat, true);
            if (entry == EntryStep::end)
                break;
            if (entry != EntryStep::enter)
                continue;
            auto child = std::allocate_shared<Node>(WalkBlockAllocator<Node>(worker.nodes));
            child->folder = {&folder, worker.name, {}, folder.depth + 1, {}};
            child->parentNode = node;
            child->expected = *worker.stat;
            worker.batch.push_back(std::move(child));
            if (worker.batch.size() == batchSize)
                queue(worker, *node, fd, holding, false);
        }
        if (!worker.batch.empty())
            queue(worker, *node, fd, holding, true);
        opened(*node); // the lister's own share
    }

    // Queues the worker's batch of subfolders, the folder held for them while within the budget;
    // the last batch below any folder but the root keeps one for the worker itself.
    void queue(Worker &worker, Node &node, const SharedFd &fd, bool &holding, bool last)
    {
        if (!holding && m_held.fetch_add(1) < m_budget) {
            std::lock_guard lock(node.fdMutex);
            node.fd = fd;
            holding = true;
        } else if (!holding) {
            m_held.fetch_sub(1);
        }
        node.unfinished.fetch_add(worker.batch.size());
        node.unopened.fetch_add(worker.batch.size());
        if (last && !node.pinned) {
            worker.next = std::move(worker.batch.back());
            worker.nextParent = fd;
            worker.batch.pop_back();
        }
        if (!worker.batch.empty())
            push(worker.batch, node.pinned);
    }

    // One opening below the folder done; with the last, its descriptor is let go when the
    // budget is spent, and found again for its leave.
    void opened(Node &node)
    {
        if (node.unopened.fetch_sub(1) == 1 && m_held.load() >= m_budget)
            release(node);
    }

    void release(Node &node)
    {
        if (node.pinned)
            return;
        std::lock_guard lock(node.fdMutex);
        if (node.fd) {
            node.fd.reset();
            m_held.fetch_sub(1);
        }
    }

    // The folder's descriptor: held, or opened again from the nearest ancestor holding one,
    // name by name without following links, each checked against its recorded stat.
    SharedFd descriptorOf(Worker &worker, Node &node)
    {
        {
            std::lock_guard lock(node.fdMutex);
            if (node.fd)
                return node.fd;
        }
        std::vector<Node *> below {&node};
        SharedFd fd;
        for (Node *up = node.parentNode.get(); up && !fd; up = up->parentNode.get()) {
            std::lock_guard lock(up->fdMutex);
            fd = up->fd;
            if (!fd)
                below.push_back(up);
        }
        for (auto level = below.rbegin(); fd && level != below.rend(); ++level) {
            auto opened = openChecked(fd->get(), (*level)->folder.name.c_str(), (*level)->folder.stat);
            fd = opened ? shareFd(worker, std::move(opened->fd)) : nullptr;
        }
        return fd;
    }

    // The folder's descriptor for its leave: held, or the parent of the subfolder left last.
    SharedFd leaveDescriptor(Worker &worker, Node &node, const SharedFd &child)
    {
        {
            std::lock_guard lock(node.fdMutex);
            if (node.fd)
                return node.fd;
        }
        if (child) {
            if (auto up = sys::openat(child->get(), "..", folderFlags)) {
                const auto stat = sys::fstat(up->get());
                if (stat && stat->sameObject(node.folder.stat))
                    return shareFd(worker, std::move(*up));
            }
        }
        return descriptorOf(worker, node);
    }

    // One unfinished part of the node less; the last one leaves it, then goes on to its parent,
    // so no worker waits for another. fd is the node's own, when at hand.
    void settle(Worker &worker, NodePtr node, SharedFd fd)
    {
        SharedFd below; // the subfolder just left
        while (node) {
            if (node->unfinished.fetch_sub(1, std::memory_order_acq_rel) != 1)
                return;
            if (m_shared.ended())
                return;
            if (node->listed && m_shared.options.leaves) {
                if (!fd)
                    fd = leaveDescriptor(worker, *node, below);
                const WalkFolder &folder = node->folder;
                if (!fd) {
                    (void)reportFailure(
                        m_shared, worker.visitor, {WalkFailureKind::changed, folder.parent, folder.name, 0, 0});
                } else if (worker.visitor.leave(folder, fd->get()) == WalkStep::stop) {
                    m_shared.end(WalkEnd::stopped);
                    return;
                }
            }
            release(*node);
            if (!node->parentNode) {
                finish(); // the root: the whole tree was walked
                return;
            }
            below = std::move(fd);
            node = NodePtr(node->parentNode);
        }
    }

    static SharedFd shareFd(Worker &worker, UniqueFd fd)
    {
        return std::allocate_shared<UniqueFd>(WalkBlockAllocator<UniqueFd>(worker.fds), std::move(fd));
    }

    // The shared pointer's own counts and allocator, beside the object in one block.
    static constexpr std::size_t nodeOverhead = 32;

    WalkShared &m_shared;
    const unsigned m_workers;
    const std::size_t m_budget;
    // Before the stack and every node: the nodes' blocks are given back to them.
    WalkBlockPool m_nodes;
    WalkBlockPool m_fds;
    std::atomic<std::size_t> m_held = 0;
    QueueLock m_mutex;
    std::vector<NodePtr> m_stack; // under m_mutex
    std::atomic<bool> m_done = false;
    // Changes on every push and at the end, so a push between a worker's look and its sleep
    // is never lost; waiting on it takes no lock.
    std::atomic<std::uint32_t> m_wakes = 0;
    std::atomic<std::size_t> m_sleeping = 0;
};

} // namespace

WalkEnd walkInPool(WalkShared &shared, TreeVisitor &visitor, WalkFolder root, SharedFd fd)
{
    if (!shared.options.visitorFor) // one visitor cannot serve several workers at once
        return walkInOrder(shared, visitor, std::move(root), std::move(fd));
    return PoolWalk(shared, shared.options.workers).run(std::move(root), std::move(fd));
}

} // namespace quarnvel::walk
