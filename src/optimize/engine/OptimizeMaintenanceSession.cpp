/*
 * Decides when a run asks for administrator access and which side carries out each task. The first
 * administrator need builds one backend over probes frozen at that moment; prepare() uses its
 * eligibility answers to decide whether to prompt, and run() hands administrator tasks to the same
 * backend, so both judge by the same readings. Other tasks get a new user-side object on each
 * call. The privilege session holds the outcome of the prompt between calls, until finish() ends
 * it.
 */
#include "optimize/engine/OptimizeMaintenanceSession.h"

#include "foundation/OptimizePrivilegeContext.h"
#include "optimize/engine/OptimizePrivilegeSession.h"
#include "optimize/engine/OptimizeUserMaintenance.h"

#include <algorithm>
#include <unistd.h>

namespace quarnvel {

namespace {

void report(const OptimizeProgressHandler &progress, OptimizeProgress event)
{
    if (progress)
        progress(event);
}

// The probes answer what they read at the run's first administrator need from then on;
// only the login-path probe stays live.
OptimizeSystemMaintenanceState frozen(
    const std::optional<OptimizeSystemMaintenanceState> &provided, const OptimizeEngineConfiguration &configuration)
{
    OptimizeSystemMaintenanceState state = provided.value_or(OptimizeSystemMaintenanceState::live());
    // A provided state keeps its own memory probe; just the live one is read and pinned here.
    if (!provided) {
        // Memory use is read only for the invoking account, and only once.
        const std::optional<bool> memory
            = OptimizePrivilegeContext::isCurrentContext(configuration.uid, configuration.home)
            ? state.memoryNeedsPurge()
            : std::nullopt;
        state.memoryNeedsPurge = [memory] { return memory; };
    }
    const std::optional<bool> permissions = state.permissionsNeedRepair(configuration.home, configuration.uid);
    // The pinned probe ignores its arguments, so the frozen state is valid for this
    // configuration's home and uid only.
    state.permissionsNeedRepair = [permissions](const std::string &, std::uint32_t) { return permissions; };
    const OptimizePeriodicLog log = state.periodicLog();
    state.periodicLog = [log] { return log; };
    const auto now = state.now();
    state.now = [now] { return now; };
    return state;
}

// The tasks for which prepare() may prompt. Another administrator task still goes to the backend
// in run(), but does not cause a prompt here.
constexpr std::array<TuneUpTask, 3> promptingTasks {
    TuneUpTask::releaseMemory, TuneUpTask::repairHomePermissions, TuneUpTask::runSystemScripts};

} // namespace

// The user environment is held by reference and must outlive the session.
OptimizeMaintenanceSession::OptimizeMaintenanceSession(OptimizeEngineConfiguration configuration,
    std::shared_ptr<const ChildProcessRunning> runner, std::shared_ptr<OptimizePrivilegePreparing> privilege,
    std::optional<OptimizeSystemMaintenanceState> state, ToolAvailable toolAvailable,
    const OptimizeUserMaintenanceEnvironment &userEnvironment)
    : m_configuration(std::move(configuration))
    , m_runner(std::move(runner))
    , m_privilege(privilege ? std::move(privilege) : OptimizePrivilegeSession::production())
    , m_toolAvailable(toolAvailable ? std::move(toolAvailable) : ToolAvailable(systemToolIsExecutable))
    , m_userEnvironment(userEnvironment)
    , m_providedState(std::move(state))
{
}

// Call with m_mutex held, as prepare() and run() do: the lock keeps two threads from both building
// the backend.
OptimizeSystemMaintenance &OptimizeMaintenanceSession::backend()
{
    if (!m_system)
        m_system.emplace(m_configuration, m_privilege, frozen(m_providedState, m_configuration), m_toolAvailable);
    return *m_system;
}

void OptimizeMaintenanceSession::prepare(
    const std::vector<TuneUpTask> &tasks, const OptimizeProgressHandler &progress, std::stop_token stop)
{
    std::lock_guard guard(m_mutex);
    if (stop.stop_requested() || std::ranges::none_of(tasks, requiresAdministrator))
        return;
    // Built before the mode check, so the probes are read ahead of the first task even in a mode
    // that never prompts.
    OptimizeSystemMaintenance &system = backend();
    if (m_configuration.mode != OptimizeExecutionMode::executeUserScope || stop.stop_requested())
        return;
    if (m_configuration.uid == 0 || m_configuration.uid != ::getuid())
        return;
    // Never for the login-item audit: it reads as this account.
    const bool needed = std::ranges::any_of(tasks, [&system](TuneUpTask task) {
        return std::ranges::find(promptingTasks, task) != promptingTasks.end()
            && system.eligibility(task).operation.has_value();
    });
    if (!needed)
        return;
    // The handler runs with m_mutex held, and the mutex is not recursive, so a handler must not
    // call back into this session.
    report(progress, {OptimizeProgress::AdministratorRequesting {}});
    // Kept by the privilege session: each task reads the outcome from there.
    (void)m_privilege->prepare(m_configuration.uid, m_configuration.home, stop);
    // Sent whatever prepare() returned, so a denied or cancelled prompt is also followed by this
    // event.
    report(progress, {OptimizeProgress::AdministratorFinished {}});
}

OptimizeTaskOutcome OptimizeMaintenanceSession::run(TuneUpTask task, std::stop_token stop)
{
    std::lock_guard guard(m_mutex);
    if (requiresAdministrator(task))
        return backend().run(task, stop);
    return OptimizeUserMaintenance {m_configuration, m_runner, m_userEnvironment}.run(task, stop);
}

void OptimizeMaintenanceSession::finish()
{
    // Taking the lock makes this wait for a task still inside run(), so access is not withdrawn
    // under it.
    std::lock_guard guard(m_mutex);
    m_privilege->finish();
}

} // namespace quarnvel
