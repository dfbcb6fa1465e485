#include "analyze/engine/AnalyzeReadAhead.h"

#include <limits>

namespace quarnvel {

AnalyzeReadAhead::Ticket::Ticket(AnalyzeDirectoryRequest request, AnalyzeReadAhead &owner)
    : m_request(std::move(request)), m_owner(owner), m_result(m_promise.get_future())
{
}

AnalyzeReadAhead::Ticket::~Ticket()
{
    if (!m_taken)
        m_owner.m_outstanding.fetch_sub(1);
}

void AnalyzeReadAhead::Ticket::run()
{
    m_promise.set_value(openAndReadDirectory(m_request, m_owner.m_configuration, &m_owner));
}

AnalyzeDirectoryRead AnalyzeReadAhead::Ticket::take()
{
    if (!m_claimed.exchange(true))
        run();
    m_taken = true;
    m_owner.m_outstanding.fetch_sub(1);
    return m_result.get();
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

void AnalyzeReadAhead::enqueue(std::int64_t depth, std::function<void()> run)
{
    bool idle = false;
    {
        std::lock_guard lock(m_mutex);
        m_queue.push({depth, m_sequence++, std::move(run)});
        idle = m_idle > 0;
    }
    if (idle)
        m_wake.notify_one();
}

void AnalyzeReadAhead::retire(SharedFd fd)
{
    constexpr std::size_t batch = 64;
    if (m_workers.empty())
        return;
    m_retired.push_back(std::move(fd));
    if (m_retired.size() < batch)
        return;
    enqueue(std::numeric_limits<std::int64_t>::min(),
            [retired = std::make_shared<std::vector<SharedFd>>(std::move(m_retired))] { retired->clear(); });
    m_retired.clear();
}

std::shared_ptr<AnalyzeReadAhead::Ticket> AnalyzeReadAhead::submit(AnalyzeDirectoryRequest request,
                                                                  std::int64_t depth)
{
    if (m_workers.empty() || m_outstanding.load() >= maximumOutstanding)
        return nullptr;
    m_outstanding.fetch_add(1);
    std::shared_ptr<Ticket> ticket(new Ticket(std::move(request), *this));
    enqueue(depth, [weak = std::weak_ptr<Ticket>(ticket)] {
        if (const auto held = weak.lock(); held && !held->m_claimed.exchange(true))
            held->run();
    });
    return ticket;
}

void AnalyzeReadAhead::runTogether(std::size_t count, const std::function<void(std::size_t)> &task)
{
    struct Shared {
        std::atomic<std::size_t> next = 0;
        std::atomic<std::size_t> done = 0;
        std::mutex mutex;
        std::condition_variable finished;
    };
    const auto shared = std::make_shared<Shared>();
    const auto drain = [shared, count, &task] {
        for (std::size_t index; (index = shared->next.fetch_add(1)) < count;) {
            task(index);
            if (shared->done.fetch_add(1) + 1 == count) {
                std::lock_guard lock(shared->mutex);
                shared->finished.notify_all();
            }
        }
    };
    // Helpers that start after the last chunk was claimed find nothing left and return.
    for (std::size_t helper = 0; helper + 1 < std::min<std::size_t>(count, m_workers.size() + 1); ++helper)
        enqueue(std::numeric_limits<std::int64_t>::max(), drain);
    drain();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done.load() == count; });
}

void AnalyzeReadAhead::work(std::stop_token stop)
{
    for (;;) {
        std::function<void()> run;
        {
            std::unique_lock lock(m_mutex);
            ++m_idle;
            const bool woken = m_wake.wait(lock, stop, [this] { return !m_queue.empty(); });
            --m_idle;
            if (!woken)
                return;
            run = std::move(const_cast<Item &>(m_queue.top()).run);
            m_queue.pop();
        }
        run();
    }
}

} // namespace quarnvel
