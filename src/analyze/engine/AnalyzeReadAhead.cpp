#include "analyze/engine/AnalyzeReadAhead.h"

#include "platform/Sys.h"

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
    const auto listing = sys::openat(AT_FDCWD, "/proc/self/fd", O_RDONLY | O_DIRECTORY);
    if (!listing)
        return 0;
    // Two more, for "." and "..": the margin the budgets of descriptors were set with.
    std::size_t count = 2;
    (void)sys::forEachName(listing->get(), [&](std::string_view) { // a count cut short is still a count
        ++count;
        return true;
    });
    return count;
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
    const std::size_t before = m_allowance->ahead.fetch_sub(m_descriptors);
    const std::size_t freeBefore = before < m_allowance->total ? m_allowance->total - before : 0;
    if (m_allowance->sleeping.load() > 0 && freeBefore < m_allowance->wakeBatch
        && freeBefore + m_descriptors >= m_allowance->wakeBatch)
        m_allowance->wakeOne();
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

AnalyzeReadTicket::AnalyzeReadTicket(std::shared_ptr<AnalyzeReadAhead::ReadJob> job)
    : m_job(std::move(job))
{
}

AnalyzeDirectoryRead AnalyzeReadTicket::take()
{
    return m_job->take();
}

std::string AnalyzeReadAhead::orderBelow(const std::string &order, std::size_t rank)
{
    std::string below;
    below.reserve(order.size() + 4);
    below = order;
    const auto value = static_cast<std::uint32_t>(std::min<std::size_t>(rank, UINT32_MAX));
    for (int shift = 24; shift >= 0; shift -= 8)
        below.push_back(static_cast<char>((value >> shift) & 0xFF));
    return below;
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
    const AnalyzeScanConfiguration &configuration, unsigned workers, std::size_t descriptorReserve)
    : m_configuration(configuration)
{
    m_ahead->total = workers > 0 ? std::min(freeDescriptors(descriptorReserve), maximumAhead) : 0;
    m_ahead->wakeBatch = std::clamp<std::size_t>(m_ahead->total / 16, 1, 16);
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

bool AnalyzeReadAhead::worthWaking() const
{
    // Other work is wanted at once; reads, once a batch of them can start.
    return m_ahead->sleeping.load() > 0 && !m_queue.empty()
        && (m_queue.top().run || m_ahead->free() >= m_ahead->wakeBatch);
}

template <typename Make> void AnalyzeReadAhead::enqueueItems(std::size_t count, Make itemAt)
{
    if (count == 0)
        return;
    bool wake = false;
    {
        std::lock_guard lock(m_mutex);
        for (std::size_t i = 0; i < count; ++i) {
            Item item = itemAt(i);
            item.sequence = m_sequence++;
            m_queue.push(std::move(item));
        }
        // A worker that finds more queued wakes the next one, so the walk wakes at most one.
        wake = worthWaking();
    }
    if (wake)
        m_ahead->wakeOne();
}

void AnalyzeReadAhead::enqueue(std::int64_t priority, std::function<void()> run)
{
    enqueueItems(1, [&](std::size_t) { return Item {priority, {}, 0, std::move(run), {}, 0}; });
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

void AnalyzeReadAhead::submit(
    std::vector<AnalyzeDirectoryRequest> &requests, std::vector<std::unique_ptr<AnalyzeReadTicket>> &tickets)
{
    enqueueItems(requests.size(), [&](std::size_t i) {
        AnalyzeDirectoryRequest &request = requests[i];
        Item item {0, request.order, 0, {}, {}, request.opensBulk ? 2u : 1u};
        auto job = std::make_shared<ReadJob>(ReadWork {this, std::move(request)});
        item.read = job;
        tickets.push_back(std::make_unique<AnalyzeReadTicket>(std::move(job)));
        return item;
    });
}

AnalyzeDirectoryRead AnalyzeReadAhead::ReadWork::operator()() const
{
    return openAndReadDirectory(request, pool->m_configuration, pool);
}

void AnalyzeReadAhead::recycle(AnalyzeDirectoryRead &read)
{
    // A few folders' worth, and only buffers of ordinary size: one huge folder's stay with it.
    constexpr std::size_t kept = 64;
    constexpr std::size_t largest = 1024;
    if (m_workers.empty() || read.names.capacity() > largest || read.stats.capacity() > largest
        || read.order.capacity() > largest)
        return;
    const std::size_t inlineName = std::string().capacity();
    for (std::string &name : read.names) {
        if (name.capacity() > inlineName && read.spareNames.size() < largest)
            read.spareNames.push_back(std::move(name));
    }
    read.names.clear();
    read.stats.clear();
    read.order.clear();
    std::lock_guard lock(m_keptLock);
    if (m_kept.size() < kept) {
        m_kept.push_back(
            {std::move(read.names), std::move(read.stats), std::move(read.order), std::move(read.spareNames)});
    }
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
    read.spareNames = std::move(buffers.spareNames);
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

bool AnalyzeReadAhead::next(std::function<void()> &run, std::shared_ptr<ReadJob> &read, std::unique_ptr<Slot> &slot)
{
    while (!m_queue.empty()) {
        Item &top = const_cast<Item &>(m_queue.top());
        if (top.run) {
            run = std::move(top.run);
            m_queue.pop();
            return true;
        }
        // A read the walk took over or no longer wants is dropped.
        read = top.read.lock();
        if (!read || read->claimed()) {
            read.reset();
            m_queue.pop();
            continue;
        }
        slot = reserve(top.descriptors);
        if (!slot) {
            read.reset();
            return false;
        }
        m_queue.pop();
        return true;
    }
    return false;
}

void AnalyzeReadAhead::work()
{
    ::pthread_setname_np(::pthread_self(), "analyze-read");
    // A stopped pool leaves the rest: whatever the walk still takes, it reads itself.
    while (!m_stopping.load()) {
        std::function<void()> run;
        std::shared_ptr<ReadJob> read;
        std::unique_ptr<Slot> slot;
        bool wakeAnother = false;
        std::uint32_t wakes = 0;
        {
            std::lock_guard lock(m_mutex);
            wakes = m_ahead->wakes.load();
            ++m_ahead->sleeping;
            if (next(run, read, slot)) {
                --m_ahead->sleeping;
                wakeAnother = worthWaking();
            }
        }
        if (!run && !read) {
            // A stop raised before the count this worker read would never wake it.
            if (!m_stopping.load())
                m_ahead->sleep(wakes);
            --m_ahead->sleeping;
            continue;
        }
        if (wakeAnother)
            m_ahead->wakeOne();
        if (run) {
            run();
        } else if (read->runUnlessClaimed(std::move(slot))) {
            m_directoriesReadAhead.fetch_add(1, std::memory_order_relaxed);
        }
    }
}

} // namespace quarnvel
