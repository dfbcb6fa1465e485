/*
 * Workers claim indexes in rising order under one mutex and run each job with it released. The
 * caller's wait() raises the limit up to which they may claim, and one condition variable wakes
 * both sides. A stop, from the given token or the destructor, ends claiming but lets running jobs
 * return.
 */
#include "clean/engine/CleanScanAhead.h"

namespace quarnvel {

CleanScanAhead::CleanScanAhead(std::size_t count, unsigned workers, Job job, std::stop_token stop)
    : m_count(count)
    , m_window(std::size_t {workers} * 2)
    , m_job(std::move(job))
    , m_done(count, 0)
{
    if (workers < 2 || count < 2)
        return;
    m_forward.emplace(std::move(stop), std::function<void()>([this] { this->stop(); }));
    for (unsigned i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { work(); });
}

CleanScanAhead::~CleanScanAhead()
{
    stop();
    m_threads.clear();
}

void CleanScanAhead::stop()
{
    std::lock_guard lock(m_mutex);
    m_stop.request_stop();
    m_changed.notify_all();
}

bool CleanScanAhead::wait(std::size_t index)
{
    std::unique_lock lock(m_mutex);
    m_taken = index;
    m_changed.notify_all();
    if (m_threads.empty())
        return false;
    // After a stop, an index already claimed is still waited for, because its job may yet be
    // writing its result.
    m_changed.wait(lock, [&] { return m_done[index] || (index >= m_next && m_stop.stop_requested()); });
    return m_done[index] != 0;
}

void CleanScanAhead::work()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // With 4 workers the window is 8, so a caller waiting for index 10 lets them claim up to
        // 17.
        m_changed.wait(
            lock, [&] { return m_stop.stop_requested() || m_next >= m_count || m_next < m_taken + m_window; });
        if (m_stop.stop_requested() || m_next >= m_count)
            return;
        const std::size_t index = m_next++;
        lock.unlock();
        m_job(index, m_stop.get_token());
        lock.lock();
        m_done[index] = 1;
        m_changed.notify_all();
    }
}

} // namespace quarnvel
