// The walk on several workers, each with a stack of folders and a descriptor table of its own.
//
// Every open and close takes the lock of the descriptor table it lands in, and workers of one
// table meet on it at every folder. So each worker but the calling thread walks with a table of
// its own (unshare), copied from the caller's when it starts: the root, opened before, is in
// each, and every other descriptor means something only on the worker that opened it. A worker
// takes from its own stack, so a folder is opened below a parent it still holds; an idle one
// takes the newest folder of another's, beside the one that worker is in, so the folders below
// one parent are done close together and what waits for its last subfolder is little; it
// reaches the parent from the root, or from the folder it reached last, by names. A descriptor is closed only on its own worker: others ask.
// A queued folder is only its parent, its name and its identity: the walk's state of a folder
// is made once it is opened, so the folders waiting, most of those the walk knows of, cost
// little.
#include "platform/OpenFileLimit.h"
#include "platform/QueueLock.h"
#include "platform/Sys.h"
#include "platform/fs/TreeWalkModes.h"
#include "platform/fs/WalkBlockPool.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <deque>
#include <iterator>
#include <latch>
#include <memory>
#include <mutex>
#include <optional>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <utility>
#include <vector>

namespace quarnvel::walk {

namespace {

// A folder opened. It keeps its parent alive until it is settled, so every folder's parent
// pointer holds while anything below it is pending.
struct Node {
    WalkFolder folder;
    std::shared_ptr<Node> parentNode; // null for the root
    bool listed = false; // entered and listed: left once its subtree is
    // Itself, then each subfolder queued; the worker that brings it to zero settles it.
    std::atomic<std::size_t> unfinished = 1;
    // The lister, then each subfolder not yet opened below it.
    std::atomic<std::size_t> unopened = 1;
    QueueLock fdMutex;
    // Held while within the budget, under fdMutex; valid only on its owner, the worker that
    // listed the folder, which alone reads and closes it (the root's is valid on every worker).
    SharedFd fd;
    unsigned owner = 0;
    std::size_t heldAt = 0; // its place in its owner's Worker::held, the owner's alone
    std::atomic<bool> unwanted = false; // let go of, asked of the owner by another worker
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

// A folder found in its parent's listing, to be opened below it and checked to be the object
// the listing's look-up showed.
struct Queued {
    NodePtr parent;
    std::string name;
    // From the parent's look-up: what it must be once opened, and its links, two more than its
    // subfolders on most file systems.
    std::uint64_t device = 0, mountId = 0, inode = 0, links = 0;
    std::uint32_t index = 0; // its place among the parent's names

    [[nodiscard]] RawStat expected() const
    {
        RawStat stat;
        stat.device = device;
        stat.mountId = mountId;
        stat.inode = inode;
        return stat;
    }
};

// Descriptors folders may hold for their subfolders and their leave: half of those still free,
// the rest left to the workers' own and to the caller.
std::size_t descriptorBudget()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 16;
    const std::size_t open = openDescriptorCount();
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
        , m_stacks(std::make_unique<Stack[]>(workers))
    {
    }

    WalkEnd run(WalkFolder root, SharedFd fd)
    {
        auto node = std::allocate_shared<Node>(WalkBlockAllocator<Node>(m_nodes.worker(0)));
        node->folder = std::move(root);
        node->fd = fd; // and held here, so it is closed on this thread, in its own table
        node->pinned = true;
        {
            // Every table copied before the calling thread opens anything more.
            std::latch apart(m_workers - 1);
            std::vector<std::jthread> threads;
            for (unsigned i = 1; i < m_workers; ++i) {
                threads.emplace_back([this, i, &apart] {
                    (void)::unshare(CLONE_FILES); // refused: the worker shares the caller's, as before
                    apart.count_down();
                    work(i);
                });
            }
            apart.wait();
            work(0, std::move(node));
        }
        for (unsigned i = 0; i < m_workers; ++i) {
            m_stacks[i].nodes.clear();
            m_stacks[i].unwanted.clear();
        }
        m_rootStack.clear();
        return m_shared.ending();
    }

private:
    // What one worker keeps from folder to folder, so a listing allocates nothing once the
    // largest folder was seen.
    struct Worker {
        unsigned index;
        TreeVisitor &visitor;
        WalkBlockPool::Cache &nodes;
        WalkBlockPool::Cache &fds;
        NameList names;
        std::string name;
        SysResult<RawStat> stat;
        std::vector<Queued> batch;
        std::optional<Queued> next; // a subfolder of the folder just listed, taken without the stack
        // That folder's descriptor, still in hand: down a chain deeper than the budget, the
        // next level opens below it instead of being reached again from an ancestor.
        SharedFd nextParent;
        // The folder last reached by names, open: folders taken from another worker's stack
        // one after another mostly lie below it.
        NodePtr reached;
        SharedFd reachedFd;
        // Every folder whose descriptor this worker holds in its node, so it closes them all
        // before it ends, on its own table; one let go of is dropped at once, so a folder
        // walked is freed then.
        std::vector<NodePtr> held;
    };

    // One worker's folders to open, and the folders others asked it to let go of.
    struct alignas(64) Stack {
        QueueLock mutex;
        std::deque<Queued> nodes; // under mutex: its own taken from the back, others' from the front
        std::vector<NodePtr> unwanted; // under mutex
        std::atomic<bool> asked = false; // unwanted holds a folder
    };

    // The root is listed on the calling thread, worker 0, before it takes anything.
    void work(unsigned i, NodePtr root = nullptr)
    {
        Worker worker {i, m_shared.options.visitorFor(i), m_nodes.worker(i), m_fds.worker(i), {}, {}, {}, {}, {}, {},
            {}, {}, {}};
        if (root) {
            SharedFd fd = root->fd;
            list(worker, root, fd);
            settle(worker, std::move(root), std::move(fd));
            if (m_shared.ended())
                finish();
        }
        while (!m_done.load(std::memory_order_acquire)) {
            const std::uint32_t seen = m_wakes.load();
            std::optional<Queued> node = take(worker);
            if (!node) {
                ++m_sleeping;
                if (!m_done.load())
                    m_wakes.wait(seen);
                --m_sleeping;
                continue;
            }
            // A chain of single subfolders goes on on one worker, never waking another.
            for (; node; node = std::exchange(worker.next, std::nullopt))
                process(worker, std::move(*node));
            if (m_shared.ended())
                finish();
        }
        worker.nextParent.reset();
        worker.reachedFd.reset();
        worker.reached.reset();
        for (const NodePtr &node : worker.held) {
            std::lock_guard lock(node->fdMutex);
            node->fd.reset();
        }
    }

    // The newest folder of the worker's own stack, else the newest of another's, else the next
    // of the root's.
    std::optional<Queued> take(Worker &worker)
    {
        const auto popped = [](std::deque<Queued> &nodes, bool newest) {
            std::optional<Queued> node;
            if (!nodes.empty()) {
                node = std::move(newest ? nodes.back() : nodes.front());
                newest ? nodes.pop_back() : nodes.pop_front();
            }
            return node;
        };
        for (unsigned k = 0; k < m_workers; ++k) {
            Stack &stack = m_stacks[(worker.index + k) % m_workers];
            std::lock_guard lock(stack.mutex);
            if (std::optional<Queued> node = popped(stack.nodes, true))
                return node;
        }
        std::lock_guard lock(m_rootMutex);
        return popped(m_rootStack, false);
    }

    // Closes the descriptors other workers let go of in this worker's folders.
    void letGo(Worker &worker)
    {
        Stack &stack = m_stacks[worker.index];
        if (!stack.asked.load(std::memory_order_acquire))
            return;
        std::vector<NodePtr> unwanted;
        {
            std::lock_guard lock(stack.mutex);
            unwanted.swap(stack.unwanted);
            stack.asked.store(false, std::memory_order_relaxed);
        }
        for (const NodePtr &node : unwanted)
            closeHeld(worker, *node);
    }

    void finish()
    {
        m_done.store(true, std::memory_order_release);
        m_wakes.fetch_add(1);
        m_wakes.notify_all();
    }

    // The root's subfolders are started in their order, each once no worker has folders left.
    void push(Worker &worker, bool root)
    {
        std::vector<Queued> &batch = worker.batch;
        if (root) {
            std::lock_guard lock(m_rootMutex);
            std::ranges::move(batch, std::back_inserter(m_rootStack));
        } else {
            Stack &stack = m_stacks[worker.index];
            std::lock_guard lock(stack.mutex);
            for (auto node = batch.rbegin(); node != batch.rend(); ++node) // the first taken first
                stack.nodes.push_back(std::move(*node));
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

    void process(Worker &worker, Queued queued)
    {
        letGo(worker);
        SharedFd parentFd = std::move(worker.nextParent);
        if (m_shared.ended())
            return;
        SharedFd fd;
        NodePtr node = openBelowParent(worker, queued, std::move(parentFd), fd);
        if (!node) {
            settle(worker, std::move(queued.parent), nullptr);
            return;
        }
        list(worker, node, fd);
        settle(worker, std::move(node), std::move(fd));
    }

    // The queued folder opened and checked, in a node of its own, its descriptor in fd; null
    // when it could not be.
    NodePtr openBelowParent(Worker &worker, Queued &queued, SharedFd parentFd, SharedFd &fd)
    {
        const NodePtr &parent = queued.parent;
        if (!parentFd)
            parentFd = descriptorOf(worker, parent);
        std::optional<OpenFailure> failure;
        NodePtr node;
        if (!parentFd) {
            failure = OpenFailure {WalkFailureKind::changed, 0};
        } else if (auto opened = openChecked(parentFd->get(), queued.name.c_str(), queued.expected())) {
            fd = shareFd(worker, std::move(opened->fd));
            if (m_shared.seen.insert(opened->stat)) {
                node = std::allocate_shared<Node>(WalkBlockAllocator<Node>(worker.nodes));
                node->folder
                    = {&parent->folder, std::move(queued.name), opened->stat, parent->folder.depth + 1, {}, queued.index};
                node->parentNode = parent;
            } else {
                failure = OpenFailure {WalkFailureKind::changed, 0};
            }
        } else {
            failure = opened.error();
        }
        opened(worker, parent);
        if (!failure)
            return node;
        fd.reset();
        (void)reportFailure(
            m_shared, worker.visitor, {failure->kind, &parent->folder, queued.name, failure->error, 0});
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
            worker.name.assign(worker.names.view(i));
            const EntryStep entry
                = visitEntry(m_shared, visitor, folder, fd->get(), worker.name, worker.stat, true, worker.names.type(i));
            if (entry == EntryStep::end || entry == EntryStep::cut)
                break;
            if (entry != EntryStep::enter)
                continue;
            const RawStat &stat = *worker.stat;
            worker.batch.push_back(
                {node, worker.name, stat.device, stat.mountId, stat.inode, stat.links, static_cast<std::uint32_t>(i)});
            if (worker.batch.size() == batchSize)
                queue(worker, node, fd, holding, false);
        }
        if (!worker.batch.empty())
            queue(worker, node, fd, holding, true);
        opened(worker, node); // the lister's own share
    }

    // Queues the worker's batch of subfolders, the folder held for them while within the budget;
    // the last batch below any folder but the root keeps one for the worker itself.
    void queue(Worker &worker, const NodePtr &held, const SharedFd &fd, bool &holding, bool last)
    {
        Node &node = *held;
        if (!holding && m_held.fetch_add(1) < m_budget) {
            {
                std::lock_guard lock(node.fdMutex);
                node.fd = fd;
                node.owner = worker.index;
            }
            node.heldAt = worker.held.size();
            worker.held.push_back(held);
            holding = true;
        } else if (!holding) {
            m_held.fetch_sub(1);
        }
        node.unfinished.fetch_add(worker.batch.size());
        node.unopened.fetch_add(worker.batch.size());
        if (last && !node.pinned) {
            // The one with the most subfolders of its own (as its links tell), so a deep chain
            // stays on this worker and only the folders beside it are reached by others.
            const auto kept = std::ranges::max_element(worker.batch, {}, &Queued::links);
            std::iter_swap(kept, worker.batch.end() - 1);
            worker.next = std::move(worker.batch.back());
            worker.nextParent = fd;
            worker.batch.pop_back();
        }
        if (!worker.batch.empty())
            push(worker, node.pinned);
    }

    // One opening below the folder done; with the last, its descriptor is let go when no leave
    // needs it, or when the budget is spent (found again for its leave), so folders down a deep
    // chain hold descriptors only while a subfolder beside the chain waits.
    void opened(Worker &worker, const NodePtr &node)
    {
        if (node->unopened.fetch_sub(1) == 1 && (!m_shared.options.leaves || m_held.load() >= m_budget))
            release(worker, node);
    }

    // Lets go of the folder's descriptor: closed here when it is this worker's, else its owner
    // is asked to.
    void release(Worker &worker, const NodePtr &node)
    {
        if (node->pinned)
            return;
        {
            std::lock_guard lock(node->fdMutex);
            if (!node->fd || (node->owner != worker.index && node->unwanted.exchange(true)))
                return;
        }
        if (node->owner == worker.index) {
            closeHeld(worker, *node);
            return;
        }
        Stack &owner = m_stacks[node->owner];
        std::lock_guard lock(owner.mutex);
        owner.unwanted.push_back(node);
        owner.asked.store(true, std::memory_order_release);
    }

    // On the folder's owner: closes its descriptor and drops it from those held.
    void closeHeld(Worker &worker, Node &node)
    {
        {
            std::lock_guard lock(node.fdMutex);
            if (!node.fd)
                return;
            node.fd.reset();
        }
        m_held.fetch_sub(1);
        std::vector<NodePtr> &held = worker.held;
        if (node.heldAt + 1 != held.size()) {
            held[node.heldAt] = std::move(held.back());
            held[node.heldAt]->heldAt = node.heldAt;
        }
        held.pop_back(); // the caller still holds the node
    }

    // The folder's descriptor when this worker holds one: the root's, its own, or the one it
    // reached last.
    SharedFd heldBy(const Worker &worker, Node &node)
    {
        if (&node == worker.reached.get())
            return worker.reachedFd;
        std::lock_guard lock(node.fdMutex);
        return node.pinned || node.owner == worker.index ? node.fd : nullptr;
    }

    // The folder's descriptor: held, or opened again from the nearest ancestor this worker
    // holds, name by name without following links, each checked against its recorded stat.
    SharedFd descriptorOf(Worker &worker, const NodePtr &node)
    {
        if (SharedFd fd = heldBy(worker, *node))
            return fd;
        std::vector<Node *> below {node.get()};
        SharedFd fd;
        for (Node *up = node->parentNode.get(); up && !fd; up = up->parentNode.get()) {
            fd = heldBy(worker, *up);
            if (!fd)
                below.push_back(up);
        }
        // Down as many names as one call takes, checked where it arrives; without openat2, a
        // name a call, each checked.
        std::string names;
        for (std::size_t level = below.size(); fd && level > 0;) {
            std::size_t end = level - 1; // the folder this call arrives at
            names = below[end]->folder.name;
            while (!m_noOpenat2 && end > 0 && names.size() + below[end - 1]->folder.name.size() < pathChunk) {
                names += '/';
                names += below[--end]->folder.name;
            }
            const RawStat &expected = below[end]->folder.stat;
            auto opened = end + 1 == level ? openChecked(fd->get(), names.c_str(), expected)
                                           : openPathChecked(fd->get(), names, expected);
            if (!opened && end + 1 != level && opened.error().error == ENOSYS) {
                m_noOpenat2 = true;
                continue;
            }
            fd = opened ? shareFd(worker, std::move(opened->fd)) : nullptr;
            level = end;
        }
        worker.reached = fd ? node : nullptr;
        worker.reachedFd = fd;
        return fd;
    }

    // The folder's descriptor for its leave: held, or the parent of the subfolder left last.
    SharedFd leaveDescriptor(Worker &worker, const NodePtr &node, const SharedFd &child)
    {
        if (SharedFd fd = heldBy(worker, *node))
            return fd;
        if (child) {
            if (auto up = sys::openat(child->get(), "..", folderFlags)) {
                const auto stat = sys::fstat(up->get());
                if (stat && stat->sameObject(node->folder.stat))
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
                    fd = leaveDescriptor(worker, node, below);
                const WalkFolder &folder = node->folder;
                if (!fd) {
                    (void)reportFailure(
                        m_shared, worker.visitor, {WalkFailureKind::changed, folder.parent, folder.name, 0, 0});
                } else if (worker.visitor.leave(folder, fd->get()) == WalkStep::stop) {
                    m_shared.end(WalkEnd::stopped);
                    return;
                }
            }
            release(worker, node);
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

    // The bytes of names one reaching call takes, well within a path's limit.
    static constexpr std::size_t pathChunk = 2048;
    // The shared pointer's own counts and allocator, beside the object in one block.
    static constexpr std::size_t nodeOverhead = 32;

    WalkShared &m_shared;
    const unsigned m_workers;
    const std::size_t m_budget;
    // Before the stack and every node: the nodes' blocks are given back to them.
    WalkBlockPool m_nodes;
    WalkBlockPool m_fds;
    std::atomic<std::size_t> m_held = 0;
    std::atomic<bool> m_noOpenat2 = false; // refused once: a name a call from then on
    std::unique_ptr<Stack[]> m_stacks; // by worker
    QueueLock m_rootMutex;
    std::deque<Queued> m_rootStack; // under m_rootMutex: the root's subfolders not yet started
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
