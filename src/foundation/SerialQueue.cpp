/*
 * Hands work from submitting threads to a single worker thread through a mutex-guarded deque,
 * which is drained before the destructor's join returns.
 */
#include "foundation/SerialQueue.h"

namespace quarnvel {

SerialQueue::SerialQueue()
    : m_thread([this](std::stop_token stop) { run(stop); })
{
}

SerialQueue::~SerialQueue()
{
    m_thread.request_stop();
    m_thread.join();
}

void SerialQueue::submit(std::function<void()> work)
{
    {
        std::lock_guard guard(m_mutex);
        m_work.push_back(std::move(work));
    }
    m_ready.notify_one();
}

void SerialQueue::run(std::stop_token stop)
{
    for (;;) {
        std::function<void()> work;
        {
            std::unique_lock guard(m_mutex);
            m_ready.wait(guard, stop, [this] { return !m_work.empty(); });
            if (m_work.empty())
                return; // stopped with nothing left to do
            work = std::move(m_work.front());
            m_work.pop_front();
        }
        // Runs without the lock, so work may itself call submit and other threads can queue more
        // meanwhile.
        work();
    }
}

} // namespace quarnvel
