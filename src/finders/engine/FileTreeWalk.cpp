#include "finders/engine/FileTreeWalk.h"

#include "foundation/StandardStringOrder.h"
#include "platform/FolderChain.h"
#include "platform/Sys.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <numeric>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace quarnvel {

namespace {

// One folder opened below its parent, listed in the standard string order, with each name's
// no-follow status (absent where the status could not be read).
struct FolderRead {
    SharedFd fd; // null when the folder could not be opened
    std::optional<RawStat> own;
    bool listed = false;
    std::vector<std::string> names;
    std::vector<std::optional<RawStat>> stats;
};

FolderRead readOpened(SharedFd fd)
{
    FolderRead read;
    read.fd = std::move(fd);
    if (auto own = sys::fstat(read.fd->get()))
        read.own = *own;
    auto listing = sys::readDirectoryNames(read.fd->get());
    if (!listing)
        return read;
    read.listed = true;
    std::vector<std::string> &names = listing->names;
    std::vector<std::size_t> order(names.size());
    std::iota(order.begin(), order.end(), std::size_t {0});
    std::sort(order.begin(), order.end(),
        [&](std::size_t a, std::size_t b) { return standardCompare(names[a], names[b]) < 0; });
    read.names.reserve(names.size());
    read.stats.reserve(names.size());
    for (std::size_t i : order) {
        auto stat = sys::statAt(read.fd->get(), names[i]);
        read.stats.push_back(stat ? std::optional(*stat) : std::nullopt);
        read.names.push_back(std::move(names[i]));
    }
    return read;
}

FolderRead readBelow(const SharedFd &parent, const std::string &name)
{
    auto fd = sys::openDirectoryAt(parent->get(), name);
    if (!fd)
        return {};
    return readOpened(std::make_shared<const UniqueFd>(std::move(*fd)));
}

// The folder a read stands for, opened again below its parent where the read let its
// descriptor go; null when it is no longer the folder read.
SharedFd reopenedBelow(const SharedFd &parent, const std::string &name, const RawStat &own)
{
    if (!parent)
        return nullptr;
    auto fd = sys::openDirectoryAt(parent->get(), name);
    if (!fd)
        return nullptr;
    const auto stat = sys::fstat(fd->get());
    if (!stat || !stat->sameObject(own))
        return nullptr;
    return std::make_shared<const UniqueFd>(std::move(*fd));
}

// One folder read ahead of the walk: whoever claims it first runs it, a thread or the walk
// itself, so the walk never waits for a read no thread has started. It does not keep its
// parent open: once the walk has let the parent go, the read is left to the walk.
class ReadJob {
public:
    ReadJob(const SharedFd &parent, std::string name)
        : m_parent(parent)
        , m_name(std::move(name))
    {
    }

    // Runs the read unless it was claimed before; whether it ran it. A thread's read passes
    // its descriptor through keep, which may let it go.
    template <typename Keep> bool run(Keep keep)
    {
        if (m_claimed.exchange(true))
            return false;
        if (const SharedFd parent = m_parent.lock())
            m_read = readBelow(parent, m_name);
        if (m_read.fd)
            m_read.fd = keep(std::move(m_read.fd));
        m_done.store(true, std::memory_order_release);
        m_done.notify_one();
        return true;
    }

    [[nodiscard]] FolderRead take()
    {
        if (!run([](SharedFd fd) { return fd; }))
            m_done.wait(false, std::memory_order_acquire);
        return std::move(m_read);
    }

private:
    std::weak_ptr<const UniqueFd> m_parent;
    std::string m_name;
    FolderRead m_read;
    std::atomic<bool> m_claimed = false;
    std::atomic<bool> m_done = false;
};

// Threads that read the folders the walk is about to enter, while it visits their siblings.
// A read keeps its folder open only while few reads do, since reads wait at every level the
// walk stands in: beyond that the walk opens the folder again when it enters it.
class ReadAhead {
public:
    static constexpr int heldLimit = 48;

    explicit ReadAhead(unsigned threads)
    {
        for (unsigned t = 0; t < threads; ++t)
            m_threads.emplace_back([this](std::stop_token stop) { run(stop); });
    }

    ~ReadAhead()
    {
        {
            std::lock_guard guard(m_mutex);
            m_queue.clear(); // abandoned: nobody waits for them any more
        }
        for (std::jthread &thread : m_threads)
            thread.request_stop();
        m_ready.notify_all();
    }

    [[nodiscard]] std::shared_ptr<ReadJob> read(const SharedFd &parent, std::string name)
    {
        auto job = std::make_shared<ReadJob>(parent, std::move(name));
        {
            std::lock_guard guard(m_mutex);
            m_queue.push_back(job);
        }
        m_ready.notify_one();
        return job;
    }

private:
    // The descriptor counted among the open ones reads hand over, or null beyond the limit.
    SharedFd held(SharedFd fd)
    {
        if (m_held->fetch_add(1) >= heldLimit) {
            m_held->fetch_sub(1);
            return nullptr;
        }
        return SharedFd(fd.get(), [fd, count = m_held](const UniqueFd *) mutable {
            fd.reset();
            count->fetch_sub(1);
        });
    }

    void run(std::stop_token stop)
    {
        for (;;) {
            std::shared_ptr<ReadJob> job;
            {
                std::unique_lock lock(m_mutex);
                if (!m_ready.wait(lock, stop, [this] { return !m_queue.empty(); }))
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            (void)job->run([this](SharedFd fd) { return held(std::move(fd)); });
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::shared_ptr<ReadJob>> m_queue;
    // Shared with the descriptors handed out, which may outlive the threads.
    std::shared_ptr<std::atomic<int>> m_held = std::make_shared<std::atomic<int>>(0);
    std::vector<std::jthread> m_threads; // last: stopped and joined first
};

// The walk holds one listing per level it stands in and one path, grown and cut as it goes
// down and back up, so its memory follows the depth and not the square of it; descriptors
// come from a FolderChain.
class Walker {
public:
    Walker(const FileTreeWalk &walk, std::stop_token stop, ReadAhead *ahead, FolderRead root, std::string path)
        : m_walk(walk)
        , m_stop(std::move(stop))
        , m_ahead(ahead)
        , m_chain(root.fd, *root.own)
        , m_path(std::move(path))
    {
        m_entered.insert({root.own->device, root.own->inode});
        descend(std::move(root));
    }

    void run()
    {
        while (!m_frames.empty()) {
            Frame &frame = m_frames.back();
            if (frame.next == frame.names.size()) {
                m_frames.pop_back();
                m_chain.pop();
                continue;
            }
            if (m_stop.stop_requested())
                return;
            const std::size_t i = frame.next++;
            const std::string &child = childPath(frame, frame.names[i]);
            if (m_walk.excluded(child) || !frame.stats[i])
                continue;
            const RawStat stat = *frame.stats[i];
            const FileTreeWalk::Step step = m_walk.visit(child, stat);
            if (step == FileTreeWalk::Step::stop)
                return;
            if (step == FileTreeWalk::Step::prune || !stat.isDirectory())
                continue;
            FolderRead below = frame.pending.empty() || !frame.pending[i] ? FolderRead {} : frame.pending[i]->take();
            if (below.listed && !below.fd && below.own) // read ahead, its descriptor let go
                below.fd = reopenedBelow(m_chain.top(), frame.names[i], *below.own);
            else if (!below.fd) { // not read ahead, or the read ahead could not open it
                const SharedFd parent = m_chain.top();
                if (parent)
                    below = readBelow(parent, frame.names[i]);
            }
            if (!below.fd) {
                m_walk.failed(child);
                continue;
            }
            // The folder opened is the one looked at, and not one entered before.
            if (!below.own || !below.own->sameObject(stat)
                || !m_entered.insert({below.own->device, below.own->inode}).second)
                continue;
            m_chain.push(frame.names[i], below.fd, *below.own);
            descend(std::move(below)); // frame is invalid from here on
        }
    }

private:
    struct Frame {
        std::vector<std::string> names;
        std::vector<std::optional<RawStat>> stats;
        std::vector<std::shared_ptr<ReadJob>> pending;
        std::size_t next = 0;
        std::size_t pathLength = 0;
    };

    // The path of a name in the frame's folder, in the one path buffer.
    const std::string &childPath(const Frame &frame, const std::string &name)
    {
        m_path.resize(frame.pathLength);
        if (m_path != "/")
            m_path += '/';
        m_path += name;
        return m_path;
    }

    // Starts on the folder whose path the buffer holds.
    void descend(FolderRead read)
    {
        if (!read.listed) {
            m_walk.failed(m_path);
            m_chain.pop();
            return;
        }
        Frame frame;
        frame.pathLength = m_path.size();
        frame.names = std::move(read.names);
        frame.stats = std::move(read.stats);
        if (m_ahead) {
            // The first folder is wanted at once: handed to a thread, the walk would only wait
            // for it, a whole chain of single folders long.
            frame.pending.resize(frame.names.size());
            bool first = true;
            for (std::size_t i = 0; i < frame.names.size(); ++i) {
                const bool folder = frame.stats[i] && frame.stats[i]->isDirectory();
                if (!folder || m_walk.excluded(childPath(frame, frame.names[i])))
                    continue;
                if (!first)
                    frame.pending[i] = m_ahead->read(read.fd, frame.names[i]);
                first = false;
            }
            m_path.resize(frame.pathLength);
        }
        m_frames.push_back(std::move(frame));
    }

    const FileTreeWalk &m_walk;
    std::stop_token m_stop;
    ReadAhead *m_ahead;
    FolderChain m_chain;
    std::string m_path;
    std::vector<Frame> m_frames;
    std::set<std::pair<std::uint64_t, std::uint64_t>> m_entered;
};

} // namespace

bool FileTreeWalk::run(const std::string &root, std::stop_token stop) const
{
    auto fd = sys::openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return false;
    FolderRead read = readOpened(std::make_shared<const UniqueFd>(std::move(*fd)));
    if (!read.own)
        return false;
    std::unique_ptr<ReadAhead> ahead = readAheadThreads > 0 ? std::make_unique<ReadAhead>(readAheadThreads) : nullptr;
    Walker(*this, std::move(stop), ahead.get(), std::move(read), root).run();
    return true;
}

} // namespace quarnvel
