/*
 * Composes the progress line of a running maintenance pass from a plain snapshot of its state. The
 * overload that takes the controller copies the needed values into that snapshot, and the other
 * one puts the current activity and a step counter together, so the wording can be produced
 * without a controller.
 */
#include "optimize/controller/OptimizeLandingDetail.h"

#include "optimize/controller/OptimizeController.h"
#include "optimize/controller/OptimizeTitles.h"

#include <QCoreApplication>

#include <algorithm>

namespace quarnvel {

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("OptimizeLandingDetail", text);
}

QString activity(const OptimizeLandingDetail::Step &step)
{
    if (step.currentTask) {
        if (*step.currentTask == TuneUpTask::trimNotifications)
            return tr("Clearing old notifications. This may take a moment.");
        return shownTitle(*step.currentTask);
    }
    if (step.currentGlitch) {
        const bool checking = step.lastMode == OptimizeExecutionMode::assessOnly;
        const QuickFixService service = *step.currentGlitch;
        // A service under check that already has an outcome is in a further stage of the same
        // check, so the line changes instead of repeating its title.
        if (checking
            && std::ranges::any_of(step.glitches, [service](const QuickFixOutcome &o) { return o.id == service; }))
            return tr("Checking availability");
        return (checking ? tr("Checking ") : tr("Refreshing ")) + QString::fromUtf8(title(service));
    }
    return tr("Working");
}

} // namespace

QString OptimizeLandingDetail::runningDetail(const Step &step)
{
    if (step.administratorRequesting)
        return tr("Waiting for your password\u2026");
    const std::size_t total = step.taskTotal + allQuickFixServices().size();
    // Counts the step under way, hence the 1: with 18 tasks and 3 services, one finished service
    // gives 2 / 21. After the last outcome the sum would be 22, and min holds it at 21.
    const std::size_t current = std::min(total, step.glitches.size() + step.outcomeCount + 1);
    return activity(step) + QStringLiteral(" \u00b7 %1 / %2").arg(current).arg(total);
}

QString OptimizeLandingDetail::runningDetail(const OptimizeController &optimize)
{
    return runningDetail(Step {optimize.administratorRequesting(), optimize.glitches(), optimize.outcomes().size(),
        optimize.currentTask(), optimize.currentGlitch(), optimize.lastMode(), optimize.taskTotal()});
}

} // namespace quarnvel
