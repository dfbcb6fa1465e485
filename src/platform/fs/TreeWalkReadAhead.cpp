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
        m_threads.emplace_back([this](std::stop_token stop) { run(stop); });
}

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard guard(m_mutex);
        m_queue.clear();
    }
    for (std::jthread &thread : m_threads)
        thread.request_stop();
    m_ready.notify_all();
}

void ReadAhead::queue(const std::vector<std::shared_ptr<ReadJob>> &jobs)
{
    {
        std::lock_guard guard(m_mutex);
        m_queue.insert(m_queue.end(), jobs.rbegin(), jobs.rend());
    }
    if (jobs.size() == 1)
        m_ready.notify_one();
    else if (!jobs.empty())
        m_ready.notify_all();
}

SharedFd ReadAhead::held(SharedFd fd)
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

void ReadAhead::run(std::stop_token stop)
{
    for (;;) {
        std::shared_ptr<ReadJob> job;
        {
            std::unique_lock lock(m_mutex);
            while (!job) {
                if (!m_ready.wait(lock, stop, [this] { return !m_queue.empty(); }))
                    return;
                job = m_queue.back().lock();
                m_queue.pop_back();
            }
        }
        job->run([this](SharedFd fd) { return held(std::move(fd)); });
    }
}

} // namespace quarnvel::walk
