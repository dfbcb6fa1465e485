/*
 * Plays a scripted maintenance run without touching the system. Each run picks one of three
 * patterns from a shared counter, walks through the services, an administrator phase and the
 * requested tasks, and reports a start and a finish event around each pause. The pause function
 * can be replaced, and its result is what ends a run early.
 */
#include "optimize/engine/OptimizeUIFixtureEngine.h"

#include <condition_variable>
#include <mutex>

namespace quarnvel {

namespace {

using namespace std::chrono_literals;

constexpr std::string_view simulatedFailure = "Simulated QA failure; no files or system settings were changed.";

// True only if the whole pause passed. The predicate is always false and nothing notifies the
// condition, so the wait ends by timeout or by the stop; the last test also catches a stop that
// arrives just as the time runs out.
bool sleepUnlessStopped(std::chrono::milliseconds pause, std::stop_token stop)
{
    std::mutex mutex;
    std::condition_variable_any woken;
    std::unique_lock lock(mutex);
    return !woken.wait_for(lock, stop, pause, [] { return false; }) && !stop.stop_requested();
}

// Pattern 0 completes every task and pattern 2 fails every one. Pattern 1 goes by position: 0
// fails, 1 completes, 2 is skipped, 3 completes, 4 is skipped, and 5 fails again.
OptimizeTaskOutcome scripted(TuneUpTask task, int pattern, std::size_t position)
{
    const auto failed = OptimizeTaskOutcome {task, OptimizeTaskStatus::failed, std::string(simulatedFailure), 0};
    if (pattern == 0)
        return {task, OptimizeTaskStatus::completed, std::nullopt, 0};
    if (pattern == 2 || position % 5 == 0)
        return failed;
    if (position % 2 == 1)
        return {task, OptimizeTaskStatus::completed, std::nullopt, 0};
    return {task, OptimizeTaskStatus::skipped, std::string(OptimizeReason::nothingToFix), 0};
}

} // namespace

OptimizeUIFixtureEngine::OptimizeUIFixtureEngine(Sleep sleep)
    : m_sleep(sleep ? std::move(sleep) : Sleep(sleepUnlessStopped))
{
}

OptimizeRunResult OptimizeUIFixtureEngine::run(
    const std::vector<TuneUpTask> &taskIDs, const OptimizeProgressHandler &progress, std::stop_token stop)
{
    // fetch_add returns the count before this run, so the first run gets pattern 0 and the fourth
    // gets it again.
    const int pattern = m_runs.fetch_add(1) % 3;
    const auto report = [&progress](OptimizeProgress event) {
        if (progress)
            progress(event);
    };
    OptimizeRunResult result;
    // Returns what was finished so far, marked as cancelled. A stop during a pause leaves the last
    // start event without its finish, so a listener must not wait for one.
    const auto stopped = [&result] {
        result.cancelled = true;
        return result;
    };
    for (QuickFixService service : allQuickFixServices()) {
        if (stop.stop_requested())
            return stopped();
        report({OptimizeProgress::GlitchStarted {service}});
        if (!m_sleep(350ms, stop))
            return stopped();
        result.glitches.push_back({service, pattern == 0 ? QuickFixStatus::refreshed : QuickFixStatus::skipped,
            "Simulated QA service outcome; no process was signalled.", 0, 0});
        report({OptimizeProgress::GlitchFinished {result.glitches.back()}});
    }
    report({OptimizeProgress::AdministratorRequesting {}});
    if (!m_sleep(4s, stop))
        return stopped();
    report({OptimizeProgress::AdministratorFinished {}});
    for (std::size_t position = 0; position < taskIDs.size(); ++position) {
        if (stop.stop_requested())
            return stopped();
        report({OptimizeProgress::TaskStarted {taskIDs[position]}});
        if (!m_sleep(200ms, stop))
            return stopped();
        result.outcomes.push_back(scripted(taskIDs[position], pattern, position));
        report({OptimizeProgress::TaskFinished {result.outcomes.back()}});
    }
    return result;
}

} // namespace quarnvel
