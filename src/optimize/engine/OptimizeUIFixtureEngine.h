#pragma once

#include "optimize/engine/OptimizeRunning.h"

#include <atomic>
#include <chrono>
#include <functional>

namespace quarnvel {

// The simulated engine of the QA build: scripted, harmless outcomes with realistic pauses,
// cycling through three patterns on successive runs, so every screen state can be reached.
class OptimizeUIFixtureEngine final : public OptimizeRunning {
public:
    // Pauses; false when the stop ended the pause.
    using Sleep = std::function<bool(std::chrono::milliseconds, std::stop_token)>;

    explicit OptimizeUIFixtureEngine(Sleep sleep = {});

    [[nodiscard]] OptimizeRunResult run(
        const std::vector<TuneUpTask> &taskIDs, const OptimizeProgressHandler &progress, std::stop_token stop) override;

    [[nodiscard]] int runs() const { return m_runs; }

private:
    Sleep m_sleep;
    std::atomic<int> m_runs = 0;
};

} // namespace quarnvel
