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

    // Runs the read unless it was claimed before; whether it ran. A thread's read holds its
    // room ahead of the walk until the walk takes it, or drops it.
    bool run(std::shared_ptr<void> room = nullptr);
    [[nodiscard]] bool claimed() const { return m_claimed.load(std::memory_order_relaxed); }
    // Nothing when the parent was let go before the read began.
    [[nodiscard]] std::optional<FolderRead> take();

private:
    std::weak_ptr<const UniqueFd> m_parent;
    std::string m_name;
    RawStat m_expected;
    std::int64_t m_keep;
    WalkNameOrder m_order;
    std::optional<FolderRead> m_read;
    std::shared_ptr<void> m_room;
    std::atomic<bool> m_claimed = false;
    std::atomic<bool> m_done = false;
};

// Threads that read the folders the walk is about to enter, while it visits their siblings;
// one set of them may serve walk after walk. A thread starts a read only while fewer than
// ahead reads are under way or done and not yet taken by the walk, each holding its folder
// open, so that no read has to let its folder go for the walk to open again.
class ReadAhead {
public:
    static constexpr int defaultAhead = 48;

    explicit ReadAhead(unsigned threads, int ahead = defaultAhead);
    ~ReadAhead();
    ReadAhead(const ReadAhead &) = delete;
    ReadAhead &operator=(const ReadAhead &) = delete;

    // One folder's subfolders, queued for the threads in the order the walk enters them. The
    // threads read the last queued first, so with each folder's queued below those of the
    // folders under it they read in the walk's own order. A job the walk dropped or took
    // before a thread did is never read.
    void queue(const std::vector<std::shared_ptr<ReadJob>> &jobs);

private:
    // Shared with the rooms of reads, which may outlive the threads.
    struct State {
        int ahead = 1;
        int wakeBatch = 1;
        std::mutex mutex;
        std::condition_variable ready;
        std::vector<std::weak_ptr<ReadJob>> queue; // taken from the back
        bool stopping = false;
        std::atomic<int> held = 0;
        // Threads waiting, or about to, for a job or for room.
        std::atomic<int> waiting = 0;

        // A read taken or dropped: a thread waiting for room is woken once a few reads have
        // room, not at each, and wakes the next itself while there is more.
        void giveBack();
    };

    // The next job a thread reads, its room taken, or null once stopping.
    std::shared_ptr<ReadJob> next();
    void run();

    std::shared_ptr<State> m_state = std::make_shared<State>();
    std::vector<std::jthread> m_threads; // last: joined first
};

} // namespace quarnvel::walk
