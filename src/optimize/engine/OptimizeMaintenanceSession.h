#pragma once

#include "foundation/ChildProcessRunning.h"
#include "optimize/engine/OptimizePrivilegeAuthorizing.h"
#include "optimize/engine/OptimizeRunTypes.h"
#include "optimize/engine/OptimizeSystemMaintenance.h"
#include "optimize/engine/OptimizeUserMaintenanceEnvironment.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>
#include <vector>

namespace quarnvel {

// One run's coordinator behind the engine: sends each task to the user side or the
// administrator side, asks for administrator access at most once and only for a task that
// has something to do, and withdraws that access when the run ends. Its calls take one
// lock, so they run one at a time, in the order the engine makes them.
class OptimizeMaintenanceSession {
public:
    using ToolAvailable = std::function<bool(std::string_view macPath)>;

    // privilege: none takes the production privilege session of this account; state: none
    // reads the live system, memory pressure only for the invoking account.
    OptimizeMaintenanceSession(OptimizeEngineConfiguration configuration,
        std::shared_ptr<const ChildProcessRunning> runner,
        std::shared_ptr<OptimizePrivilegePreparing> privilege = nullptr,
        std::optional<OptimizeSystemMaintenanceState> state = std::nullopt, ToolAvailable toolAvailable = {},
        const OptimizeUserMaintenanceEnvironment &userEnvironment = OptimizeUserMaintenanceEnvironment::live());

    // Once, before the first task.
    void prepare(const std::vector<TuneUpTask> &tasks, const OptimizeProgressHandler &progress, std::stop_token stop);
    // One task other than the two Quick Look resets.
    [[nodiscard]] OptimizeTaskOutcome run(TuneUpTask task, std::stop_token stop);
    // Once, after the last task, also after a cancelled run.
    void finish();

private:
    [[nodiscard]] OptimizeSystemMaintenance &backend();

    OptimizeEngineConfiguration m_configuration;
    std::shared_ptr<const ChildProcessRunning> m_runner;
    std::shared_ptr<OptimizePrivilegePreparing> m_privilege;
    ToolAvailable m_toolAvailable;
    const OptimizeUserMaintenanceEnvironment &m_userEnvironment;

    std::mutex m_mutex;
    std::optional<OptimizeSystemMaintenance> m_system; // built on first need, kept for the run
    std::optional<OptimizeSystemMaintenanceState> m_providedState;
};

} // namespace quarnvel
