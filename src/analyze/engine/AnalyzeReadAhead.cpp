#include "analyze/engine/AnalyzeReadAhead.h"

#include <pthread.h>

namespace quarnvel {

AnalyzeReadAhead::Ticket::Ticket(std::shared_ptr<Job<AnalyzeDirectoryRead>> job, AnalyzeReadAhead &owner)
    : m_job(std::move(job))
    , m_owner(owner)
{
}

AnalyzeReadAhead::Ticket::~Ticket()
{
    if (!m_taken)
        m_owner.m_outstanding.fetch_sub(1);
}

AnalyzeDirectoryRead AnalyzeReadAhead::Ticket::take()
{
    m_taken = true;
    m_owner.m_outstanding.fetch_sub(1);
    return m_job->take();
}

AnalyzeReadAhead::AnalyzeReadAhead(const AnalyzeScanConfiguration &configuration, unsigned workers)
    : m_configuration(configuration)
{
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back([this](std::stop_token stop) { work(stop); });
}

AnalyzeReadAhead::~AnalyzeReadAhead()
{
    for (std::jthread &worker : m_workers)
        worker.request_stop();
    m_wake.notify_all();
    m_workers.clear(); // joins before the queue goes away
    m_queue = {};
}

void AnalyzeReadAhead::enqueue(std::int64_t priority, std::function<void()> run)
{
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        // Workers that find more queued wake the next one, so the walk wakes at most one.
        wake = m_queue.empty() && m_sleeping > 0;
        m_queue.push({priority, m_sequence++, std::move(run)});
    }
    if (wake)
        m_wake.notify_one();
}

std::unique_ptr<AnalyzeReadAhead::Ticket> AnalyzeReadAhead::submit(AnalyzeDirectoryRequest request, std::int64_t depth)
{
    if (m_workers.empty() || m_outstanding.load() >= maximumOutstanding)
        return nullptr;
    m_outstanding.fetch_add(1);
    auto job = std::make_shared<Job<AnalyzeDirectoryRead>>(
        [this, request = std::move(request)] { return openAndReadDirectory(request, m_configuration, this); });
    // A read the walk no longer wants is not started.
    enqueue(depth, [weak = std::weak_ptr(job)] {
        if (const auto held = weak.lock())
            held->runUnlessClaimed();
    });
    return std::make_unique<Ticket>(std::move(job), *this);
}

void AnalyzeReadAhead::retire(SharedFd fd)
{
    constexpr std::size_t batch = 64;
    if (m_workers.empty())
        return;
    m_retired.push_back(std::move(fd));
    if (m_retired.size() < batch)
        return;
    enqueue(whenIdle, [retired = std::make_shared<std::vector<SharedFd>>(std::move(m_retired))] { retired->clear(); });
    m_retired.clear();
}

void AnalyzeReadAhead::runTogether(std::size_t count, const std::function<void(std::size_t)> &task)
{
    struct Shared {
        std::atomic<std::size_t> next = 0;
        std::atomic<std::size_t> done = 0;
    };
    const auto shared = std::make_shared<Shared>();
    // Helpers that start after the last index was claimed find nothing left and return.
    const auto drain = [shared, count, &task] {
        for (std::size_t index; (index = shared->next.fetch_add(1)) < count;) {
            task(index);
            if (shared->done.fetch_add(1) + 1 == count)
                shared->done.notify_all();
        }
    };
    for (std::size_t helper = 0; helper + 1 < std::min<std::size_t>(count, m_workers.size() + 1); ++helper)
        enqueue(urgent, drain);
    drain();
    for (std::size_t done; (done = shared->done.load()) != count;)
        shared->done.wait(done);
}

void AnalyzeReadAhead::work(std::stop_token stop)
{
    ::pthread_setname_np(::pthread_self(), "analyze-read");
    for (;;) {
        std::function<void()> run;
        bool wakeAnother = false;
        {
            std::unique_lock lock(m_mutex);
            ++m_sleeping;
            const bool woken = m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
            --m_sleeping;
            // A stopped pool leaves the rest: whatever the walk still takes, it reads itself.
            if (!woken || stop.stop_requested())
                return;
            run = std::move(const_cast<Item &>(m_queue.top()).run);
            m_queue.pop();
            wakeAnother = !m_queue.empty() && m_sleeping > 0;
        }
        if (wakeAnother)
            m_wake.notify_one();
        run();
    }
}

} // namespace quarnvel
