#pragma once

// Runs the jobs of a list on a few threads, a bounded way ahead of the one who takes their
// results in order.
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <vector>

namespace quarnvel {

class CleanScanAhead {
public:
    // Writes what job `index` found where the caller reads it after wait(index).
    using Job = std::function<void(std::size_t index, std::stop_token stop)>;

    // No thread is started for fewer than two workers: wait() then always says "not run".
    CleanScanAhead(std::size_t count, unsigned workers, Job job, std::stop_token stop);
    ~CleanScanAhead();
    CleanScanAhead(const CleanScanAhead &) = delete;
    CleanScanAhead &operator=(const CleanScanAhead &) = delete;

    // Whether job `index` ran; once this returns, no job before it is run any more. A job
    // not run (stopped, or no workers) is the caller's to do.
    [[nodiscard]] bool wait(std::size_t index);

private:
    void work();
    void stop();

    const std::size_t m_count;
    const std::size_t m_window;
    const Job m_job;
    std::stop_source m_stop;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<char> m_done;
    std::size_t m_next = 0; // the first job no worker took
    std::size_t m_taken = 0; // jobs before it were taken by the caller
    std::optional<std::stop_callback<std::function<void()>>> m_forward;
    std::vector<std::jthread> m_threads; // last: joined before the state they use goes
};

} // namespace quarnvel
