/*
 * Takes a snapshot of the controller as plain values for the landing, and wraps the landing's
 * requests in closures that call the controller. The closures hold it by reference, so it must
 * outlive each copy of them.
 */
#include "optimize/ui/OptimizeLandingBinding.h"

#include "optimize/controller/OptimizeController.h"
#include "optimize/controller/OptimizeLandingDetail.h"

namespace quarnvel {

OptimizeLandingState optimizeLandingState(const OptimizeController &optimize)
{
    using Phase = OptimizeLandingState::Phase;
    // Indexed by the controller's phase as an int, so the order and number of entries must follow
    // OptimizePhase.
    static constexpr Phase phases[] = {Phase::idle, Phase::running, Phase::stopping, Phase::summary, Phase::details};
    return {.phase = phases[static_cast<int>(optimize.phase())],
        .headline = optimize.headline(),
        .summary = optimize.summary(),
        .runningDetail = optimize.isBusy() ? OptimizeLandingDetail::runningDetail(optimize) : QString(),
        .hasResult = optimize.result().has_value(),
        .tasks = optimize.phase() == OptimizePhase::idle ? optimize.plannedTasks() : std::vector<TuneUpTask> {},
        .currentTask = optimize.isBusy() ? optimize.currentTask() : std::nullopt};
}

OptimizeLandingActions optimizeLandingActions(OptimizeController &optimize)
{
    return {.start = [&optimize] { optimize.start(OptimizeExecutionMode::executeUserScope); },
        .stop = [&optimize] { (void)optimize.stopAndWait(); },
        .showDetails =
            [&optimize] {
                // Without a result the request is dropped and the phase stays as it is.
                if (optimize.result())
                    optimize.setPhase(OptimizePhase::details);
            },
        .resetToIdle = [&optimize] { optimize.resetToIdle(); }};
}

} // namespace quarnvel
