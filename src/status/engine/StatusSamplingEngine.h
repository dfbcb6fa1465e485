#pragma once

#include "status/engine/StatusProcessSampler.h"
#include "status/engine/StatusSystemSampler.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace quarnvel {

// Assembles one snapshot per call from the system and process samplers. Calls are
// serialised; the controller makes them from one worker thread.
class StatusSamplingEngine {
public:
    struct Clocks {
        std::function<std::uint64_t()> monotonicNanoseconds; // process rates
        std::function<double()> uptimeSeconds; // network rates, CLOCK_BOOTTIME
        std::function<StatusDate()> now;
        [[nodiscard]] static Clocks production();
    };

    StatusSamplingEngine(StatusSystemSampler system, StatusProcessSampler processes, Clocks clocks);
    // The machine's own /proc and /sys, or fixtures in their place.
    [[nodiscard]] static StatusSamplingEngine forRoots(
        const StatusRoots &roots, StatusSensors::Opener sensors = {}, Clocks clocks = Clocks::production());

    // Forgets every rate baseline; machine facts, history, sensor keys and paths stay.
    void reset();
    [[nodiscard]] StatusSnapshot sample(const StatusListedApps &apps);

private:
    std::mutex m_mutex;
    StatusSystemSampler m_system;
    StatusProcessSampler m_processes;
    Clocks m_clocks;
    std::optional<StatusMachine> m_machine;
};

} // namespace quarnvel
