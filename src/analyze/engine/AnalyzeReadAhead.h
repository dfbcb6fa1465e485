#pragma once

#include "analyze/engine/AnalyzeDirectoryRead.h"

#include <queue>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace quarnvel {

inline void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A lock held only for a few queue operations: waiting a moment for it is cheaper than the
// sleep and wake a contended mutex costs.
class AnalyzeQueueLock {
public:
    void lock()
    {
        for (int spin = 0; spin < 100; ++spin) {
            if (m_mutex.try_lock())
                return;
            pauseBriefly();
        }
        m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

// Work done on worker threads ahead of the walk. The walk hands in what it will need next and
// later takes each answer in its own order; work that no worker has started yet is taken over
// by the walk itself, so the walk never waits on an idle queue. Workers pick the deepest
// directory first, and among siblings the one the walk enters first: a depth-first walk's order.
class AnalyzeReadAhead {
public:
    // One piece of work and its answer.
    template <typename T> class Job {
    public:
        explicit Job(std::function<T()> work)
            : m_work(std::move(work))
        {
        }

        // Runs the work unless a worker claimed it first.
        void runUnlessClaimed()
        {
            if (m_claimed.exchange(true))
                return;

            m_value.emplace(m_work());
            m_work = nullptr;
            m_ready.store(true, std::memory_order_release);
            m_ready.notify_all();
        }
        // The answer, waiting for a worker that is computing it: a short spin first, since
        // most answers are moments away, then a sleep.
        [[nodiscard]] T take()
        {
            runUnlessClaimed();
            for (int spin = 0; spin < 30 && !m_ready.load(std::memory_order_acquire); ++spin)
                pauseBriefly();
            while (!m_ready.load(std::memory_order_acquire))
                m_ready.wait(false, std::memory_order_acquire);
            return std::move(*m_value);
        }

    private:
        std::function<T()> m_work;
        std::optional<T> m_value;
        std::atomic<bool> m_claimed = false;
        std::atomic<bool> m_ready = false;
    };

    // Descriptors that work ahead of the walk holds open, counted against the allowance while
    // the holder lives; a holder may outlive the pool.
    class Slot {
    public:
        Slot(std::shared_ptr<std::atomic<std::size_t>> ahead, std::size_t descriptors);
        ~Slot();
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

    private:
        std::shared_ptr<std::atomic<std::size_t>> m_ahead;
        std::size_t m_descriptors;
    };

    // Descriptors open ahead of the walk at most, whatever the process's limit leaves.
    static constexpr std::size_t maximumAhead = 256;
    static constexpr std::int64_t urgent = std::numeric_limits<std::int64_t>::max();

    // The workers a walk uses, from the processors this process may run on.
    [[nodiscard]] static unsigned productionWorkers();
    // None on one processor, at least three on more, three of every four processors on many.
    [[nodiscard]] static unsigned workersFor(unsigned processors);
    // Descriptors this process holds open now (a few more than counted while listing them).
    [[nodiscard]] static std::size_t openDescriptors();

    // descriptorReserve: the descriptors the walk itself may hold at once, kept free of read-ahead.
    AnalyzeReadAhead(const AnalyzeScanConfiguration &configuration, unsigned workers, std::size_t descriptorReserve);
    ~AnalyzeReadAhead();
    AnalyzeReadAhead(const AnalyzeReadAhead &) = delete;
    AnalyzeReadAhead &operator=(const AnalyzeReadAhead &) = delete;

    [[nodiscard]] bool hasWorkers() const { return !m_workers.empty(); }
    // Descriptors still free for work ahead of the walk at this moment; none without workers.
    [[nodiscard]] std::size_t freeDescriptors() const
    {
        const std::size_t ahead = m_ahead->load(std::memory_order_relaxed);
        return ahead < m_allowance ? m_allowance - ahead : 0;
    }

    // Tickets for reading directories at depth, in order, as far as their descriptors are free,
    // appended to tickets: all queued under one lock with one wake. Takes the requests it queues.
    void submit(std::vector<AnalyzeDirectoryRequest> &requests, std::int64_t depth,
        std::vector<std::unique_ptr<AnalyzeReadTicket>> &tickets);
    // A slot for work that holds descriptors open, or nothing when they are not free.
    [[nodiscard]] std::unique_ptr<Slot> reserve(std::size_t descriptors);
    // Any other work, at a priority (higher first).
    template <typename T> [[nodiscard]] std::shared_ptr<Job<T>> post(std::function<T()> work, std::int64_t priority)
    {
        auto job = std::make_shared<Job<T>>(std::move(work));
        enqueue(priority, [job] { job->runUnlessClaimed(); });
        return job;
    }
    // The listing buffers of a read the walk is done with, kept for a later read to fill: made on
    // a worker and freed on the walk's thread, they cost more than the read's own work.
    void recycle(AnalyzeDirectoryRead &read);
    // Gives read the buffers of an earlier one, if any are kept.
    void reuse(AnalyzeDirectoryRead &read);
    // Runs task(0) ... task(count - 1) on the workers and the calling thread; returns when all ran.
    void runTogether(std::size_t count, const std::function<void(std::size_t)> &task);

private:
    struct Item {
        std::int64_t priority;
        std::uint64_t sequence;
        std::function<void()> run;
        bool operator<(const Item &other) const
        {
            return priority != other.priority ? priority < other.priority : sequence > other.sequence;
        }
    };

    void enqueue(std::int64_t priority, std::function<void()> run);
    // Queues count jobs, runAt(i) the i-th, under one lock with at most one wake.
    template <typename Runs> void enqueue(std::int64_t priority, std::size_t count, Runs runAt);
    // Jobs queued at priority before a sleeping worker is woken.
    [[nodiscard]] std::size_t wakeBatch(std::int64_t priority) const;
    void work();

    const AnalyzeScanConfiguration &m_configuration;
    // Wakes a sleeping worker, and stops the pool: a count that changes on every wake, so a
    // wake between a worker's last look at the queue and its sleep is never lost. Sleeping on
    // it takes no lock, where a condition variable's wait and wake contend for one.
    void wakeOne();
    void wakeAll();

    AnalyzeQueueLock m_mutex;
    std::atomic<std::uint32_t> m_wakes = 0;
    std::atomic<bool> m_stopping = false;
    std::priority_queue<Item> m_queue;
    std::uint64_t m_sequence = 0;
    std::atomic<std::size_t> m_sleeping = 0; // raised under m_mutex
    struct ListingBuffers {
        std::vector<std::string> names;
        std::vector<std::optional<SysResult<RawStat>>> stats;
        std::vector<std::uint32_t> order;
    };
    AnalyzeQueueLock m_keptLock;
    std::vector<ListingBuffers> m_kept; // under m_keptLock
    std::size_t m_allowance = 0;
    std::shared_ptr<std::atomic<std::size_t>> m_ahead = std::make_shared<std::atomic<std::size_t>>(0);
    std::vector<std::jthread> m_workers;
};

// A directory read that counts against the descriptors allowed ahead of the walk.
class AnalyzeReadTicket {
public:
    AnalyzeReadTicket(
        std::shared_ptr<AnalyzeReadAhead::Job<AnalyzeDirectoryRead>> job, std::unique_ptr<AnalyzeReadAhead::Slot> slot);
    AnalyzeReadTicket(const AnalyzeReadTicket &) = delete;
    AnalyzeReadTicket &operator=(const AnalyzeReadTicket &) = delete;
    [[nodiscard]] AnalyzeDirectoryRead take();
    [[nodiscard]] std::weak_ptr<AnalyzeReadAhead::Job<AnalyzeDirectoryRead>> weakJob() const { return m_job; }

private:
    std::shared_ptr<AnalyzeReadAhead::Job<AnalyzeDirectoryRead>> m_job;
    std::unique_ptr<AnalyzeReadAhead::Slot> m_slot;
};

} // namespace quarnvel
