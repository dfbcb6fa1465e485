#include "platform/fs/TreeWalkReadAhead.h"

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

std::optional<FolderRead> ReadJob::take()
{
    run([](SharedFd fd) { return fd; });
    m_done.wait(false, std::memory_order_acquire);
    return std::move(m_read);
}

ReadAhead::ReadAhead(unsigned threads)
{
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
    if (held.fetch_sub(1) == heldLimit - wakeBatch + 1 && waiting.load() > 0) {
        std::lock_guard guard(mutex); // a waiter between its look and its sleep holds it
        ready.notify_one();
    }
}

SharedFd ReadAhead::held(SharedFd fd)
{
    return SharedFd(fd.get(), [fd, state = m_state](const UniqueFd *) mutable {
        fd.reset();
        state->giveBack();
    });
}

std::shared_ptr<ReadJob> ReadAhead::next()
{
    State &state = *m_state;
    std::shared_ptr<ReadJob> job;
    bool more = false;
    {
        std::unique_lock lock(state.mutex);
        ++state.waiting;
        for (;;) {
            while (!job && !state.queue.empty() && state.held.load() < heldLimit) {
                job = state.queue.back().lock();
                state.queue.pop_back();
                if (job && job->claimed())
                    job.reset();
            }
            if (job || state.stopping)
                break;
            state.ready.wait(lock);
        }
        --state.waiting;
        if (!job)
            return nullptr;
        // Only threads raise the count, under the lock: it never passes the limit.
        more = state.held.fetch_add(1) + 1 < heldLimit && !state.queue.empty() && state.waiting.load() > 0;
    }
    if (more)
        state.ready.notify_one();
    return job;
}

void ReadAhead::run()
{
    while (const std::shared_ptr<ReadJob> job = next()) {
        bool kept = false;
        (void)job->run([&](SharedFd fd) {
            kept = true;
            return held(std::move(fd));
        });
        if (!kept) // taken by the walk first, or nothing opened
            m_state->giveBack();
    }
}

} // namespace quarnvel::walk
