/*
 * Routes each user-side task to the code that does it and turns the result into an outcome.
 * dispatch returns either an outcome or an error, and run translates the error, so the single
 * tasks need not know how a stop or a failure is shown.
 */
#include "optimize/engine/OptimizeDatabaseMaintenance.h"
#include "optimize/engine/OptimizeUserMaintenance.h"

#include <unistd.h>

namespace quarnvel {

OptimizeTaskOutcome checkOnlyOutcome(TuneUpTask id, std::int64_t eligible)
{
    return {id, OptimizeTaskStatus::skipped, OptimizeUserMaintenance::checkOnlyReason(eligible), 0};
}

OptimizeTaskOutcome nothingToFixOutcome(TuneUpTask id)
{
    return {id, OptimizeTaskStatus::skipped, std::string(OptimizeReason::nothingToFix), 0};
}

// The skip list is consulted before dispatch, so a skipped task is reported as skipped even when a
// stop is already pending.
OptimizeTaskOutcome OptimizeUserMaintenance::run(TuneUpTask task, std::stop_token stop) const
{
    if (configuration.skippedTasks.contains(task))
        return {task, OptimizeTaskStatus::skipped, std::string(OptimizeReason::skippedBySettings), 0};
    auto outcome = dispatch(task, stop);
    if (outcome)
        return std::move(*outcome);
    // A stop is not a failure: it becomes notRun, while any other error becomes failed with its
    // own sentence as the reason.
    if (outcome.error().isCancellation())
        return {task, OptimizeTaskStatus::notRun, "Stopped before the next change.", 0};
    return {task, OptimizeTaskStatus::failed, outcome.error().message(), 0};
}

OptimizeUserResult<OptimizeTaskOutcome> OptimizeUserMaintenance::dispatch(TuneUpTask task, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(OptimizeUserError::cancelled());
    // Tested before any task starts, so one account's configuration is never applied by another
    // user's process. The refusal reaches the caller of run as a failed outcome.
    if (configuration.uid != ::getuid())
        return std::unexpected(OptimizeUserError::refused("Configured account does not match the current user."));
    switch (task) {
    case TuneUpTask::forgetWindowRestore:
        return savedState(task, stop);
    case TuneUpTask::eraseDownloadLog:
    case TuneUpTask::shrinkMailDatabases:
    case TuneUpTask::trimNotifications:
        return OptimizeDatabaseMaintenance {*this, {}, {}}.run(task, stop);
    case TuneUpTask::restoreSystemDefaults:
        return legacyOverrides(task, stop);
    case TuneUpTask::repairRecentLists:
    case TuneUpTask::removeOrphanAgents:
    case TuneUpTask::replaceDamagedSettings:
        return repairPropertyLists(task, stop);
    case TuneUpTask::dropSpotlightLeftovers:
        return spotlightRules(task, stop);
    case TuneUpTask::ejectIdleImages:
        return diskImages(task, stop);
    case TuneUpTask::listOrphanCommandLinks:
        return auditCommandLinks(task, stop);
    // These tasks are listed rather than caught by a default label, so a compiler can point out a
    // new task that nobody has routed. They end as skipped, not as an error.
    case TuneUpTask::resetPreviews:
    case TuneUpTask::resetThumbnails:
    case TuneUpTask::releaseMemory:
    case TuneUpTask::repairHomePermissions:
    case TuneUpTask::runSystemScripts:
    case TuneUpTask::removeOrphanLoginItems:
        break;
    }
    return OptimizeTaskOutcome {task, OptimizeTaskStatus::skipped, "Not handled here.", 0};
}

} // namespace quarnvel
