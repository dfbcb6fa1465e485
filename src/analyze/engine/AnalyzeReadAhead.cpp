#include "analyze/engine/AnalyzeReadAhead.h"

#include <algorithm>

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

namespace quarnvel {

std::size_t AnalyzeReadAhead::openDescriptors()
{
    DIR *listing = ::opendir("/proc/self/fd");
    if (!listing)
        return 0;
    std::size_t count = 0;
    while (::readdir(listing))
        ++count;
    ::closedir(listing);
    return count;
}

namespace {

// What the process's descriptor limit leaves beside the descriptors already open and the reserve.
std::size_t descriptorAllowance(std::size_t reserve)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    const rlim_t used = AnalyzeReadAhead::openDescriptors() + reserve;
    if (limit.rlim_cur == RLIM_INFINITY)
        return AnalyzeReadAhead::maximumAhead;
    return limit.rlim_cur > used ? std::min<std::size_t>(limit.rlim_cur - used, AnalyzeReadAhead::maximumAhead) : 0;
}

} // namespace

AnalyzeReadAhead::Slot::Slot(std::shared_ptr<std::atomic<std::size_t>> ahead, std::size_t descriptors)
    : m_ahead(std::move(ahead))
    , m_descriptors(descriptors)
{
}

AnalyzeReadAhead::Slot::~Slot()
{
    m_ahead->fetch_sub(m_descriptors);
}

AnalyzeReadTicket::AnalyzeReadTicket(
    std::shared_ptr<AnalyzeReadAhead::Job<AnalyzeDirectoryRead>> job, std::unique_ptr<AnalyzeReadAhead::Slot> slot)
    : m_job(std::move(job))
    , m_slot(std::move(slot))
{
}

AnalyzeDirectoryRead AnalyzeReadTicket::take()
{
    // From here on the walk holds the descriptor, as it would had it opened it itself.
    m_slot.reset();
    return m_job->take();
}

unsigned AnalyzeReadAhead::productionWorkers()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    return workersFor(static_cast<unsigned>(CPU_COUNT(&set)));
}

unsigned AnalyzeReadAhead::workersFor(unsigned processors)
{
    // The walk consumes every read in order on its own thread. Three workers keep one ready
    // whenever it asks, even on two processors; on more, a quarter is left to the walk, since
    // further workers only wait for it and contend for the same folders.
    if (processors < 2)
        return 0;
    return std::max(3u, processors - processors / 4);
}

AnalyzeReadAhead::AnalyzeReadAhead(
    const AnalyzeScanConfiguration &configuration, unsigned workers, std::size_t descriptorReserve)
    : m_configuration(configuration)
    , m_allowance(workers > 0 ? descriptorAllowance(descriptorReserve) : 0)
{
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

AnalyzeReadAhead::~AnalyzeReadAhead()
{
    m_stopping.store(true);
    wakeAll();
    m_workers.clear(); // joins before the queue goes away
    m_queue = {};
}

void AnalyzeReadAhead::wakeOne()
{
    m_wakes.fetch_add(1);
    m_wakes.notify_one();
}

void AnalyzeReadAhead::wakeAll()
{
    m_wakes.fetch_add(1);
    m_wakes.notify_all();
}

template <typename Runs> void AnalyzeReadAhead::enqueue(std::int64_t priority, std::size_t count, Runs runAt)
{
    if (count == 0)
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        const std::size_t before = m_queue.size();
        for (std::size_t i = 0; i < count; ++i)
            m_queue.push({priority, m_sequence++, runAt(i)});
        // Workers that find enough queued wake the next one, so the walk wakes at most one.
        wake = m_sleeping > 0 && before < wakeBatch(priority) && m_queue.size() >= wakeBatch(priority);
    }
    if (wake)
        wakeOne();
}

void AnalyzeReadAhead::enqueue(std::int64_t priority, std::function<void()> run)
{
    enqueue(priority, 1, [&](std::size_t) { return std::move(run); });
}

std::size_t AnalyzeReadAhead::wakeBatch(std::int64_t priority) const
{
    // A sleeping worker costs a wake and a sleep per job it runs; reads are asked for well ahead
    // of the walk, so a few can wait for company. Work the walk is about to wait on cannot.
    constexpr std::size_t reads = 8;
    return priority >= urgent - 1 ? 1 : std::clamp<std::size_t>(m_allowance / 8, 1, reads);
}

std::unique_ptr<AnalyzeReadAhead::Slot> AnalyzeReadAhead::reserve(std::size_t descriptors)
{
    if (m_workers.empty())
        return nullptr;
    std::size_t ahead = m_ahead->load();
    do {
        if (ahead + descriptors > m_allowance)
            return nullptr;
    } while (!m_ahead->compare_exchange_weak(ahead, ahead + descriptors));
    return std::make_unique<Slot>(m_ahead, descriptors);
}

void AnalyzeReadAhead::submit(std::vector<AnalyzeDirectoryRequest> &requests, std::int64_t depth,
    std::vector<std::unique_ptr<AnalyzeReadTicket>> &tickets)
{
    const std::size_t first = tickets.size();
    for (AnalyzeDirectoryRequest &request : requests) {
        auto slot = reserve(request.opensBulk ? 2 : 1);
        if (!slot)
            break;
        auto job = std::make_shared<Job<AnalyzeDirectoryRead>>(
            [this, request = std::move(request)] { return openAndReadDirectory(request, m_configuration, this); });
        tickets.push_back(std::make_unique<AnalyzeReadTicket>(std::move(job), std::move(slot)));
    }
    enqueue(depth, tickets.size() - first, [&](std::size_t i) -> std::function<void()> {
        // A read the walk no longer wants is not started.
        return [weak = tickets[first + i]->weakJob()] {
            if (const auto held = weak.lock())
                held->runUnlessClaimed();
        };
    });
}

void AnalyzeReadAhead::recycle(AnalyzeDirectoryRead &read)
{
    // A few folders' worth, and only buffers of ordinary size: one huge folder's stay with it.
    constexpr std::size_t kept = 64;
    constexpr std::size_t largest = 1024;
    if (m_workers.empty() || read.names.capacity() > largest || read.stats.capacity() > largest
        || read.order.capacity() > largest)
        return;
    read.names.clear();
    read.stats.clear();
    read.order.clear();
    std::lock_guard lock(m_keptLock);
    if (m_kept.size() < kept)
        m_kept.push_back({std::move(read.names), std::move(read.stats), std::move(read.order)});
}

void AnalyzeReadAhead::reuse(AnalyzeDirectoryRead &read)
{
    std::lock_guard lock(m_keptLock);
    if (m_kept.empty())
        return;
    ListingBuffers &buffers = m_kept.back();
    read.names = std::move(buffers.names);
    read.stats = std::move(buffers.stats);
    read.order = std::move(buffers.order);
    m_kept.pop_back();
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

void AnalyzeReadAhead::work()
{
    ::pthread_setname_np(::pthread_self(), "analyze-read");
    // A stopped pool leaves the rest: whatever the walk still takes, it reads itself.
    while (!m_stopping.load()) {
        std::function<void()> run;
        bool wakeAnother = false;
        std::uint32_t wakes = 0;
        {
            std::lock_guard lock(m_mutex);
            if (m_queue.empty()) {
                wakes = m_wakes.load();
                ++m_sleeping;
            } else {
                run = std::move(const_cast<Item &>(m_queue.top()).run);
                m_queue.pop();
                wakeAnother
                    = m_sleeping > 0 && !m_queue.empty() && m_queue.size() >= wakeBatch(m_queue.top().priority);
            }
        }
        if (!run) {
            // A stop raised before the count this worker read would never wake it.
            if (!m_stopping.load())
                m_wakes.wait(wakes);
            --m_sleeping;
            continue;
        }
        if (wakeAnother)
            wakeOne();
        run();
    }
}

} // namespace quarnvel
