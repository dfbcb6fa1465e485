#pragma once

#include "platform/ProcessTable.h"
#include "status/engine/StatusSnapshot.h"
#include "status/engine/StatusSystemSampler.h"

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

namespace quarnvel {

// What the status controller samples with; tests hand in their own engine and timer.
struct StatusDependencies {
    // Called on one worker thread at a time.
    std::function<void()> reset;
    std::function<StatusSnapshot(const std::vector<StatusRunningApp> &)> sample;
    // Called on the main thread.
    std::function<std::vector<StatusRunningApp>()> runningApps;
    // Runs done on the main thread after delay.
    std::function<void(std::chrono::milliseconds delay, std::function<void()> done)> wait;

    // The machine's /proc and /sys, or fixtures in their place; the real timer.
    [[nodiscard]] static StatusDependencies forRoots(const StatusRoots &roots);
    [[nodiscard]] static StatusDependencies production();
};

// The user's running applications from the process table: every process of the user
// with an application identifier, named after its bundle, else the identifier.
[[nodiscard]] std::vector<StatusRunningApp> statusRunningApps(const ProcessTable &table, uid_t uid);

} // namespace quarnvel
