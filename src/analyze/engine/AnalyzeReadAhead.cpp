#include "analyze/engine/AnalyzeReadAhead.h"

#include "platform/OpenFileLimit.h"

#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnvel {

std::size_t AnalyzeReadAhead::openDescriptors()
{
    return openDescriptorCount();
}

std::size_t AnalyzeReadAhead::freeDescriptors(std::size_t reserve)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 0;
    if (limit.rlim_cur == RLIM_INFINITY)
        return SIZE_MAX;
    const rlim_t used = openDescriptors() + reserve;
    return limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur - used) : 0;
}

AnalyzeReadAhead::Slot::Slot(std::shared_ptr<Allowance> allowance, std::size_t descriptors)
    : m_allowance(std::move(allowance))
    , m_descriptors(descriptors)
{
}

AnalyzeReadAhead::Slot::~Slot()
{
    m_allowance->ahead.fetch_sub(m_descriptors);
}

void sleepWhileEquals(const std::atomic<std::uint32_t> &word, std::uint32_t seen)
{
    static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
    // Returns at once when the word no longer holds seen; an interrupted or spurious return
    // leaves the caller to look again.
    (void)::syscall(
        SYS_futex, reinterpret_cast<const std::uint32_t *>(&word), FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0);
}

void wakeSleepers(std::atomic<std::uint32_t> &word, int count)
{
    (void)::syscall(
        SYS_futex, reinterpret_cast<std::uint32_t *>(&word), FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0);
}

void AnalyzeReadAhead::Allowance::wakeOne()
{
    // Both sides change one word and then read the other's: either the waker sees the sleeper,
    // or the sleeper's kernel call sees the new count and does not sleep.
    wakes.fetch_add(1);
    if (asleep.load() > 0)
        wakeSleepers(wakes, 1);
}

void AnalyzeReadAhead::Allowance::sleep(std::uint32_t seen)
{
    ++asleep;
    sleepWhileEquals(wakes, seen);
    --asleep;
}

unsigned AnalyzeReadAhead::processors()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    return static_cast<unsigned>(CPU_COUNT(&set));
}

unsigned AnalyzeReadAhead::productionWorkers()
{
    return workersFor(processors());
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
    const AnalyzeScanConfiguration & /*configuration*/, unsigned workers, std::size_t descriptorReserve)
{
    m_ahead->total = workers > 0 ? std::min(freeDescriptors(descriptorReserve), maximumAhead) : 0;
    for (unsigned i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
}

AnalyzeReadAhead::~AnalyzeReadAhead()
{
    m_stopping.store(true);
    m_ahead->wakes.fetch_add(1);
    wakeSleepers(m_ahead->wakes, INT_MAX);
    m_workers.clear(); // joins before the queue goes away
    m_queue = {};
}

void AnalyzeReadAhead::enqueue(std::int64_t priority, std::function<void()> run)
{
    {
        std::lock_guard lock(m_mutex);
        m_queue.push({priority, m_sequence++, std::move(run)});
    }
    if (m_ahead->sleeping.load() > 0)
        m_ahead->wakeOne();
}

std::unique_ptr<AnalyzeReadAhead::Slot> AnalyzeReadAhead::reserve(std::size_t descriptors)
{
    if (m_workers.empty())
        return nullptr;
    std::size_t ahead = m_ahead->ahead.load();
    do {
        if (ahead + descriptors > m_ahead->total)
            return nullptr;
    } while (!m_ahead->ahead.compare_exchange_weak(ahead, ahead + descriptors));
    return std::make_unique<Slot>(m_ahead, descriptors);
}

bool AnalyzeReadAhead::next(std::function<void()> &run)
{
    if (m_queue.empty())
        return false;
    run = std::move(const_cast<Item &>(m_queue.top()).run);
    m_queue.pop();
    return true;
}

void AnalyzeReadAhead::work()
{
    ::pthread_setname_np(::pthread_self(), "analyze-work");
    // A stopped pool leaves the rest: whatever the walk still takes, it runs itself.
    while (!m_stopping.load()) {
        std::function<void()> run;
        std::uint32_t wakes = 0;
        {
            std::lock_guard lock(m_mutex);
            wakes = m_ahead->wakes.load();
            ++m_ahead->sleeping;
            if (next(run))
                --m_ahead->sleeping;
        }
        if (!run) {
            // A stop raised before the count this worker read would never wake it.
            if (!m_stopping.load())
                m_ahead->sleep(wakes);
            --m_ahead->sleeping;
            continue;
        }
        run();
    }
}

} // namespace quarnvel
