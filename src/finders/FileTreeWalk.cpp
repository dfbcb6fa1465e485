/*
 * Walks a folder tree depth first and hands its entries to the callbacks of FileTreeWalk, siblings
 * in standard string order. run() opens the root, and Walker::folder visits a folder's entries and
 * calls itself for the subfolders, each opened by name below its parent's descriptor. With
 * read-ahead, other threads open and list subfolders in advance, while the callbacks still run on
 * the calling thread alone. The identities of entered folders are remembered, so that none is
 * walked twice.
 */
#include "finders/FileTreeWalk.h"

#include "foundation/StandardStringOrder.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <condition_variable>
#include <deque>
#include <fcntl.h>
#include <future>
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

using SharedFd = std::shared_ptr<const UniqueFd>;

// One folder opened below its parent, listed in the standard string order, with each name's
// no-follow status (absent where the status could not be read).
struct FolderRead {
    SharedFd fd; // null when the folder could not be opened
    std::optional<RawStat> own;
    bool listed = false;
    std::vector<std::string> names;
    std::vector<std::optional<RawStat>> stats;
};

// A failure leaves its mark in the result: own stays empty without a status, and listed stays
// false when the names could not be read.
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
        // One slot is pushed for each name, even when the status fails, so that names and stats
        // keep matching indexes. The name is moved out only after statAt has used it.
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

// Threads that read the folders the walk is about to enter, while it visits their siblings.
class ReadAhead {
public:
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
        // Every thread is asked to stop before the first join, so they wind down together. A
        // folder being read at that moment is still finished.
        for (std::jthread &thread : m_threads)
            thread.request_stop();
        m_ready.notify_all();
    }

    [[nodiscard]] std::future<FolderRead> read(SharedFd parent, std::string name)
    {
        // The task shares ownership of the parent's descriptor, which keeps it open until the task
        // has run or been dropped, even if the walk has left that folder.
        std::packaged_task<FolderRead()> task(
            [parent = std::move(parent), name = std::move(name)] { return readBelow(parent, name); });
        auto future = task.get_future();
        {
            std::lock_guard guard(m_mutex);
            m_queue.push_back(std::move(task));
        }
        m_ready.notify_one();
        return future;
    }

private:
    void run(std::stop_token stop)
    {
        for (;;) {
            std::packaged_task<FolderRead()> task;
            {
                std::unique_lock lock(m_mutex);
                // This wait returns the predicate's value, so after a stop a thread still takes
                // tasks while there are some; that is why the destructor empties the queue first.
                if (!m_ready.wait(lock, stop, [this] { return !m_queue.empty(); }))
                    return;
                task = std::move(m_queue.front());
                m_queue.pop_front();
            }
            // Runs without the lock, so that other threads can take tasks during the read.
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::packaged_task<FolderRead()>> m_queue;
    std::vector<std::jthread> m_threads; // last: stopped and joined first
};

struct Walker {
    const FileTreeWalk &walk;
    std::stop_token stop;
    // Null when the walk reads without threads; owned by run().
    ReadAhead *ahead;
    std::set<std::pair<std::uint64_t, std::uint64_t>> entered;
    bool stopped = false;

    // False when the folder was entered before, for instance when it is reached a second time
    // through a bind mount.
    [[nodiscard]] bool enter(const RawStat &folder) { return entered.insert({folder.device, folder.inode}).second; }

    void folder(const FolderRead &read, const std::string &path)
    {
        if (!read.listed) {
            walk.failed(path);
            return;
        }
        const std::string prefix = path == "/" ? path : path + "/";
        // One future per name, at the same index. It stays invalid for files, for excluded entries
        // and without read-ahead.
        std::vector<std::future<FolderRead>> pending(read.names.size());
        if (ahead) {
            for (std::size_t i = 0; i < read.names.size(); ++i) {
                if (read.stats[i] && read.stats[i]->isDirectory() && !walk.excluded(prefix + read.names[i]))
                    pending[i] = ahead->read(read.fd, read.names[i]);
            }
        }
        for (std::size_t i = 0; i < read.names.size(); ++i) {
            // stopped may have been set by a nested call, so each level of the recursion checks it
            // and returns.
            if (stopped || stop.stop_requested()) {
                stopped = true;
                return;
            }
            const std::string child = prefix + read.names[i];
            if (walk.excluded(child) || !read.stats[i])
                continue;
            const RawStat &stat = *read.stats[i];
            // A folder is visited before it is entered. If it is pruned, its read-ahead result is
            // dropped without waiting for it.
            const FileTreeWalk::Step step = walk.visit(child, stat);
            if (step == FileTreeWalk::Step::stop) {
                stopped = true;
                return;
            }
            if (step == FileTreeWalk::Step::prune || !stat.isDirectory())
                continue;
            const FolderRead below = pending[i].valid() ? pending[i].get() : readBelow(read.fd, read.names[i]);
            if (!below.fd) {
                walk.failed(child);
                continue;
            }
            // The folder opened is the one looked at, and not one entered before.
            if (!below.own || !below.own->sameObject(stat) || !enter(*below.own))
                continue;
            folder(below, child);
        }
    }
};

} // namespace

// False only when the root cannot be opened or its status read. A walk that was stopped, or a root
// that could not be listed, still returns true; the latter goes to failed().
bool FileTreeWalk::run(const std::string &root, std::stop_token stop) const
{
    auto fd = sys::openat(AT_FDCWD, root, O_RDONLY | O_DIRECTORY);
    if (!fd)
        return false;
    const FolderRead read = readOpened(std::make_shared<const UniqueFd>(std::move(*fd)));
    if (!read.own)
        return false;
    // The walker only borrows this; the threads are joined when it is destroyed on return.
    std::unique_ptr<ReadAhead> ahead = readAheadThreads > 0 ? std::make_unique<ReadAhead>(readAheadThreads) : nullptr;
    Walker walker {*this, std::move(stop), ahead.get(), {}, false};
    (void)walker.enter(*read.own);
    walker.folder(read, root);
    return true;
}

std::string resolvedPath(const std::string &path)
{
    char resolved[PATH_MAX];
    // Falls back to the path as given when it cannot be resolved, for example because it does not
    // exist.
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string standardizedPath(const std::string &path)
{
    return path::standardized(path);
}

} // namespace quarnvel
