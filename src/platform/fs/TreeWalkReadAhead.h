#pragma once

#include "platform/FolderChain.h"
#include "platform/fs/TreeWalkSteps.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarnvel::walk {

// One folder opened below its parent, checked, listed in walk order and every name looked up.
struct FolderRead {
    SharedFd fd; // null when it could not be opened, or was let go
    std::optional<OpenFailure> failure;
    RawStat own;
    int listError = 0;
    NameList names;
    std::vector<SysResult<RawStat>> stats;
};

[[nodiscard]] FolderRead readFolder(
    int parentFd, const char *name, const RawStat &expected, std::int64_t keep, WalkNameOrder order);

// One folder read ahead of the walk: whoever claims it first runs it, a thread or the walk
// itself, so the walk never waits for a read no thread has started. It does not keep its
// parent open: once the walk has let the parent go, the read is left to the walk.
class ReadJob {
public:
    ReadJob(const SharedFd &parent, std::string name, const RawStat &expected, std::int64_t keep, WalkNameOrder order);

    // Runs the read unless it was claimed before. A thread's read passes its descriptor
    // through keep, which may let it go.
    template <typename Keep> void run(Keep keep)
    {
        if (m_claimed.exchange(true))
            return;
        if (const SharedFd parent = m_parent.lock())
            m_read = readFolder(parent->get(), m_name.c_str(), m_expected, m_keep, m_order);
        if (m_read && m_read->fd)
            m_read->fd = keep(std::move(m_read->fd));
        m_done.store(true, std::memory_order_release);
        m_done.notify_one();
    }
    // Nothing when the parent was let go before the read began.
    [[nodiscard]] std::optional<FolderRead> take();

private:
    std::weak_ptr<const UniqueFd> m_parent;
    std::string m_name;
    RawStat m_expected;
    std::int64_t m_keep;
    WalkNameOrder m_order;
    std::optional<FolderRead> m_read;
    std::atomic<bool> m_claimed = false;
    std::atomic<bool> m_done = false;
};

// Threads that read the folders the walk is about to enter, while it visits their siblings.
// A read keeps its folder open only while few reads do, since reads wait at every level the
// walk stands in: beyond that the walk opens the folder again when it enters it.
class ReadAhead {
public:
    static constexpr int heldLimit = 48;

    explicit ReadAhead(unsigned threads);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // One folder's subfolders, queued for the threads in the order the walk enters them. The
    // threads read the last queued first, so with each folder's queued below those of the
    // folders under it they read in the walk's own order. A job the walk dropped before a
    // thread took it is never read.
    void queue(const std::vector<std::shared_ptr<ReadJob>> &jobs);

private:
    // The descriptor counted among the open ones reads hand over, or null beyond the limit.
    SharedFd held(SharedFd fd);
    void run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::vector<std::weak_ptr<ReadJob>> m_queue; // taken from the back
    // Shared with the descriptors handed out, which may outlive the threads.
    std::shared_ptr<std::atomic<int>> m_held = std::make_shared<std::atomic<int>>(0);
    std::vector<std::jthread> m_threads; // last: stopped and joined first
};

} // namespace quarnvel::walk
