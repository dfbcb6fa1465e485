#include "platform/fs/TreeWalkReadAhead.h"

#include <algorithm>

namespace quarnvel::walk {

FolderRead readFolder(int parentFd, const char *name, const RawStat &expected, std::int64_t keep, WalkNameOrder order)
{
    FolderRead read;
    auto opened = openChecked(parentFd, name, expected);
    if (!opened) {
        read.failure = opened.error();
        return read;
    }
    read.own = opened->stat;
    read.fd = std::make_shared<const UniqueFd>(std::move(opened->fd));
    read.listError = listNames(read.fd->get(), keep, read.names);
    if (read.listError != 0 || static_cast<std::int64_t>(read.names.size()) > keep)
        return read; // refused by the walk, unread
    read.names.sort(order);
    lookUpAll(read.fd->get(), read.names, read.stats);
    return read;
}

ReadJob::ReadJob(
    const SharedFd &parent, std::string name, const RawStat &expected, std::int64_t keep, WalkNameOrder order)
    : m_parent(parent)
    , m_name(std::move(name))
    , m_expected(expected)
    , m_keep(keep)
    , m_order(order)
{
}

bool ReadJob::run(std::shared_ptr<void> room)
{
    if (m_claimed.exchange(true))
        return false;
    m_room = std::move(room);
    if (const SharedFd parent = m_parent.lock())
        m_read = readFolder(parent->get(), m_name.c_str(), m_expected, m_keep, m_order);
    m_done.store(true, std::memory_order_release);
    m_done.notify_one();
    return true;
}

std::optional<FolderRead> ReadJob::take()
{
    (void)run();
    m_done.wait(false, std::memory_order_acquire);
    // From here on the walk holds the descriptor, as it would had it opened the folder itself.
    m_room.reset();
    return std::move(m_read);
}

ReadAhead::ReadAhead(unsigned threads, int ahead)
{
    m_state->ahead = std::max(ahead, 1);
    m_state->wakeBatch = std::clamp(m_state->ahead / 4, 1, 8);
    for (unsigned t = 0; t < threads; ++t)
        m_threads.emplace_back([this] { run(); });
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard guard(m_state->mutex);
        m_state->queue.clear();
        m_state->stopping = true;
    }
    m_state->ready.notify_all();
}

void ReadAhead::queue(const std::vector<std::shared_ptr<ReadJob>> &jobs)
{
    if (jobs.empty())
        return;
    {
        std::lock_guard guard(m_state->mutex);
        m_state->queue.insert(m_state->queue.end(), jobs.rbegin(), jobs.rend());
    }
    // One thread is woken; it wakes the next while there is more to read.
    if (m_state->waiting.load() > 0)
        m_state->ready.notify_one();
}

void ReadAhead::State::giveBack()
{
    // Both sides change one count and then read the other's: either this sees the waiter, or
    // the waiter sees the room.
    if (held.fetch_sub(1) == ahead - wakeBatch + 1 && waiting.load() > 0) {
        std::lock_guard guard(mutex); // a waiter between its look and its sleep holds it
        ready.notify_one();
    }
}

std::shared_ptr<ReadJob> ReadAhead::next()
{
    State &state = *m_state;
    std::shared_ptr<ReadJob> job;
    // Let go after the lock: the last hold of a job read by another thread gives its room back.
    std::vector<std::shared_ptr<ReadJob>> passed;
    bool more = false;
    {
        std::unique_lock lock(state.mutex);
        ++state.waiting;
        for (;;) {
            while (!job && !state.queue.empty() && state.held.load() < state.ahead) {
                job = state.queue.back().lock();
                state.queue.pop_back();
                if (job && job->claimed())
                    passed.push_back(std::move(job));
            }
            if (job || state.stopping)
                break;
            state.ready.wait(lock);
        }
        --state.waiting;
        if (!job)
            return nullptr;
        // Only threads raise the count, under the lock: it never passes the limit.
        more = state.held.fetch_add(1) + 1 < state.ahead && !state.queue.empty() && state.waiting.load() > 0;
    }
    if (more)
        state.ready.notify_one();
    return job;
}

void ReadAhead::run()
{
    // A job the walk took first gives its room back at once.
    while (const std::shared_ptr<ReadJob> job = next())
        (void)job->run(std::shared_ptr<void>(nullptr, [state = m_state](void *) { state->giveBack(); }));
}

} // namespace quarnvel::walk
