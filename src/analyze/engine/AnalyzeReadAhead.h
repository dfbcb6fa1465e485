#pragma once

#include "analyze/engine/AnalyzeDirectoryRead.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

namespace quarnvel {

// Reads directories on worker threads ahead of the walk. The walk hands in the directories it
// will enter next and later takes each read in its own order; a read that no worker has
// started yet is taken over by the walk itself, so the walk never waits on an idle queue.
// Workers pick the deepest directory first, and among siblings the one the walk enters first,
// which is the order of a depth-first walk.
class AnalyzeReadAhead {
public:
    class Ticket {
    public:
        ~Ticket();
        [[nodiscard]] AnalyzeDirectoryRead take();

    private:
        friend class AnalyzeReadAhead;
        Ticket(AnalyzeDirectoryRequest request, AnalyzeReadAhead &owner);
        void run();

        AnalyzeDirectoryRequest m_request;
        AnalyzeReadAhead &m_owner;
        std::atomic<bool> m_claimed = false;
        bool m_taken = false;
        std::promise<AnalyzeDirectoryRead> m_promise;
        std::future<AnalyzeDirectoryRead> m_result;
    };

    // At most this many reads wait to be taken, which bounds the descriptors held open.
    static constexpr std::size_t maximumOutstanding = 256;

    AnalyzeReadAhead(const AnalyzeScanConfiguration &configuration, unsigned workers);
    ~AnalyzeReadAhead();
    AnalyzeReadAhead(const AnalyzeReadAhead &) = delete;
    AnalyzeReadAhead &operator=(const AnalyzeReadAhead &) = delete;

    // A ticket for a directory at depth, or nothing when enough reads are already waiting.
    [[nodiscard]] std::shared_ptr<Ticket> submit(AnalyzeDirectoryRequest request, std::int64_t depth);
    // Closes the descriptor on a worker once nothing else holds it.
    void retire(SharedFd fd);
    // Runs task(0) ... task(count - 1) on the workers and the calling thread; returns when all ran.
    void runTogether(std::size_t count, const std::function<void(std::size_t)> &task);

private:
    struct Item {
        std::int64_t depth;
        std::uint64_t sequence;
        std::function<void()> run;
        bool operator<(const Item &other) const
        {
            return depth != other.depth ? depth < other.depth : sequence > other.sequence;
        }
    };

    void enqueue(std::int64_t depth, std::function<void()> run);
    void work(std::stop_token stop);

    const AnalyzeScanConfiguration &m_configuration;
    std::mutex m_mutex;
    std::condition_variable_any m_wake;
    std::priority_queue<Item> m_queue;
    std::uint64_t m_sequence = 0;
    std::atomic<std::size_t> m_outstanding = 0;
    std::size_t m_idle = 0; // workers waiting for work, under m_mutex
    std::vector<SharedFd> m_retired; // the walk's thread only
    std::vector<std::jthread> m_workers;
};

} // namespace quarnvel
