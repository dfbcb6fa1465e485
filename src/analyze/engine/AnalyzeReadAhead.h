#pragma once

#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "platform/QueueLock.h"

#include <queue>

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarnvel {

// Sleeping on a word until it changes, and waking its sleepers, with no spinning or yielding
// before the sleep and no call into the kernel on the waking side unless the caller knows of a
// sleeper: the walk hands work over a hundred thousand times a scan, and almost every time the
// other side is awake.
void sleepWhileEquals(const std::atomic<std::uint32_t> &word, std::uint32_t seen);
void wakeSleepers(std::atomic<std::uint32_t> &word, int count);

// Work done on worker threads beside the walk, such as the final checks of folders it has left.
// The walk hands work in and later takes each answer; work that no worker has started yet is
// taken over by the walk itself, so the walk never waits on an idle queue.
class AnalyzeReadAhead {
    struct Allowance;

public:
    // Descriptors that work ahead of the walk holds open, counted against the allowance while
    // the holder lives; a holder may outlive the pool.
    class Slot {
    public:
        Slot(std::shared_ptr<Allowance> allowance, std::size_t descriptors);
        ~Slot();
        Slot(const Slot &) = delete;
        Slot &operator=(const Slot &) = delete;

    private:
        std::shared_ptr<Allowance> m_allowance;
        std::size_t m_descriptors;
    };

    // One piece of work and its answer.
    template <typename T, typename Work = std::function<T()>> class Job {
    public:
        explicit Job(Work work)
            : m_work(std::move(work))
        {
        }

        // Runs the work unless it was claimed first; whether it ran it. The slot holds the
        // descriptors the answer keeps open until it is taken.
        bool runUnlessClaimed(std::unique_ptr<Slot> slot = nullptr)
        {
            if (m_claimed.exchange(true))
                return false;

            m_slot = std::move(slot);
            m_value.emplace((*m_work)());
            m_work.reset();
            if (m_state.exchange(ready) == awaited)
                wakeSleepers(m_state, 1);
            return true;
        }
        [[nodiscard]] bool claimed() const { return m_claimed.load(std::memory_order_relaxed); }
        // The answer, waiting for a worker that is computing it: a short spin first, since
        // most answers are moments away, then a sleep.
        [[nodiscard]] T take()
        {
            (void)runUnlessClaimed(); // or a worker did
            for (int spin = 0; spin < 30 && m_state.load(std::memory_order_acquire) != ready; ++spin)
                pauseBriefly();
            for (std::uint32_t state; (state = m_state.load()) != ready;) {
                if (state == awaited || m_state.compare_exchange_strong(state, awaited))
                    sleepWhileEquals(m_state, awaited);
            }
            // From here on the taker holds the descriptors, as it would had it opened them itself.
            m_slot.reset();
            return std::move(*m_value);
        }

    private:
        // The answer's state: being computed, ready, or being computed while the taker sleeps.
        static constexpr std::uint32_t pending = 0;
        static constexpr std::uint32_t ready = 1;
        static constexpr std::uint32_t awaited = 2;

        std::optional<Work> m_work;
        std::optional<T> m_value;
        std::unique_ptr<Slot> m_slot;
        std::atomic<bool> m_claimed = false;
        std::atomic<std::uint32_t> m_state = pending;
    };

    // Descriptors open ahead of the walk at most, whatever the process's limit leaves.
    static constexpr std::size_t maximumAhead = 256;
    static constexpr std::int64_t urgent = std::numeric_limits<std::int64_t>::max();

    // The processors this process may run on.
    [[nodiscard]] static unsigned processors();
    // The workers a walk uses, from those processors.
    [[nodiscard]] static unsigned productionWorkers();
    // Descriptors the process's limit leaves beside those open now and the reserve.
    [[nodiscard]] static std::size_t freeDescriptors(std::size_t reserve);
    // None on one processor, at least three on more, three of every four processors on many.
    [[nodiscard]] static unsigned workersFor(unsigned processors);
    // Descriptors this process holds open now (a few more than counted while listing them).
    [[nodiscard]] static std::size_t openDescriptors();
    // descriptorReserve: the descriptors the walk itself may hold at once, kept free of read-ahead.
    AnalyzeReadAhead(const AnalyzeScanConfiguration &configuration, unsigned workers, std::size_t descriptorReserve);
    ~AnalyzeReadAhead();
    AnalyzeReadAhead(const AnalyzeReadAhead &) = delete;
    AnalyzeReadAhead &operator=(const AnalyzeReadAhead &) = delete;

    // A slot for work that holds descriptors open, or nothing when they are not free.
    [[nodiscard]] std::unique_ptr<Slot> reserve(std::size_t descriptors);
    // Work at a priority, higher first.
    template <typename T> [[nodiscard]] std::shared_ptr<Job<T>> post(std::function<T()> work, std::int64_t priority)
    {
        auto job = std::make_shared<Job<T>>(std::move(work));
        enqueue(priority, [job] { (void)job->runUnlessClaimed(); });
        return job;
    }

private:
    // Shared with the slots, which may outlive the pool.
    struct Allowance {
        std::size_t total = 0;
        std::atomic<std::size_t> ahead = 0;
        // Workers asleep, or about to look at the queue and then sleep.
        std::atomic<std::size_t> sleeping = 0;
        // Wakes a sleeping worker, and stops the pool: a count that changes on every wake, so a
        // wake between a worker's last look and its sleep is never lost. Sleeping on it takes no
        // lock, where a condition variable's wait and wake contend for one.
        std::atomic<std::uint32_t> wakes = 0;
        // Workers in the sleep itself: a wake calls the kernel only when there is one.
        std::atomic<std::size_t> asleep = 0;

        void wakeOne();
        // Sleeps until a wake after the count seen.
        void sleep(std::uint32_t seen);
    };
    struct Item {
        std::int64_t priority;
        std::uint64_t sequence;
        std::function<void()> run;
        bool operator<(const Item &other) const
        {
            if (priority != other.priority)
                return priority < other.priority;
            return sequence > other.sequence;
        }
    };

    void enqueue(std::int64_t priority, std::function<void()> run);
    // What a worker does next: false when the queue holds nothing.
    [[nodiscard]] bool next(std::function<void()> &run);
    void work();

    QueueLock m_mutex;
    std::atomic<bool> m_stopping = false;
    std::priority_queue<Item> m_queue;
    std::uint64_t m_sequence = 0;
    std::shared_ptr<Allowance> m_ahead = std::make_shared<Allowance>();
    std::vector<std::jthread> m_workers;
};

} // namespace quarnvel
