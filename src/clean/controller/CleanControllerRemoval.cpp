#include "clean/controller/CleanController.h"
#include "clean/engine/CleanTrashPlan.h"
#include "clean/system/CleanSystemSnapshot.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/ContinueOn.h"
#include "platform/FreedMemory.h"
#include "platform/TrashLocation.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace quarnvel {

namespace {

// The feature Recover files a cleanup's moves under.
constexpr const char *recoveryFeature = "Clean";

// Where a removal is recorded: for Recover, every item's Trash path before the first move,
// each move as its receipt arrives and the outcome once it ends; the activity once it ends.
// All are written even when the controller has gone or its run is no longer current.
struct RemovalRecords {
    std::shared_ptr<RecoveryRecorder> recovery;

    void receipt(const CleanRemovalItemResult &item) const
    {
        // Recover and Activity show what a moved item holds, its reviewed size, as the other
        // features do; a deletion counts what it freed.
        if (item.movedToTrash)
            recovery->add({item.path, *item.movedToTrash, item.movedToTrashBytes});
    }

    void write(CleanRemovalResult &result) const
    {
        for (const CleanRemovalItemResult &item : result.items)
            receipt(item);
        // One cleanup is one record; Activity tells which part of it can still be put back.
        const std::int64_t moved = result.movedToTrashCount();
        const std::int64_t deleted = result.removedCount() - moved;
        std::int64_t movedBytes = 0;
        std::int64_t deletedBytes = 0;
        for (const CleanRemovalItemResult &item : result.items) {
            std::int64_t &bytes = item.movedToTrash ? movedBytes : deletedBytes;
            for (const std::int64_t part : {item.estimatedRemovedBytes, item.movedToTrashBytes}) {
                if (__builtin_add_overflow(bytes, std::max<std::int64_t>(part, 0), &bytes))
                    bytes = std::numeric_limits<std::int64_t>::max();
            }
        }
        recovery->count({moved, movedBytes}, {deleted, deletedBytes});
        recovery->finish();
        result.notInRecover = recovery->notInRecover();
    }
};

// The plan's items hold its System Data entries at their end.
CleanController::RemovalSteps stepsOf(const CleanRemovalPlan &plan)
{
    CleanController::RemovalSteps steps {plan.items.size(), {}};
    if (!plan.systemPlan)
        return steps;
    steps.homeItems -= std::min(steps.homeItems, plan.systemPlan->entries.size());
    for (const CleanSystemRemovalPlan::Entry &entry : plan.systemPlan->entries) {
        if (entry.request)
            steps.systemSources.insert(entry.request->source);
    }
    return steps;
}

} // namespace

void CleanController::requestRemoval()
{
    if (m_phase != CleanPhase::review || !m_result || !m_scanConfiguration || m_selectedItems.empty())
        return;
    // An application that started since the scan takes its items out of the selection here.
    refreshRunningApplications();
    CleanScanConfiguration configuration = *m_scanConfiguration;
    configuration.cacheRemovalMode = cacheRemovalMode();
    std::set<std::string> ids;
    for (const CleanItem &item : m_selectedItems)
        ids.insert(item.id);
    CleanPipelineResult<CleanRemovalPlan> plan = m_dependencies.makePlan(configuration, *m_result, ids);
    if (!plan) {
        setErrorMessage(plan.error().message());
        return;
    }
    // A later confirmation runs with the setting the plan was made with.
    m_scanConfiguration = std::move(configuration);
    setPendingPlan(std::move(*plan));
}

void CleanController::confirmRemoval(const CleanRemovalPlan &plan)
{
    if (m_phase != CleanPhase::review || !m_pendingPlan || m_pendingPlan->id != plan.id)
        return;
    // A plan issued from an older scan is never executed.
    if (!m_result || m_pendingPlan->scanID != m_result->id || !m_scanConfiguration)
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::cleanRemoval, AppOperationAccess::exclusive);
    if (!token) {
        setPendingPlan(std::nullopt);
        return;
    }
    // Recover hears of every item's Trash path before anything moves, and of any other name a
    // move is about to take; without that record nothing moves.
    const TrashLocation location = TrashLocation::production(m_layout);
    auto recovery = std::make_shared<RecoveryRecorder>(recoveryFeature, SupportFolder::recoveryJournal(m_layout),
        RecoveryJournal::trash(location), systemNow, SupportFolder::activityLog(m_layout));
    CleanTrashRecord record {cleanPlannedTrashMoves(*m_pendingPlan, location),
        [recovery](const RecoveryMove &move) { return recovery->announce(move); }};
    if (auto planned = recovery->plan(record.planned); !planned) {
        setPendingPlan(std::nullopt);
        setErrorMessage(planned.error());
        m_operations.end(*token);
        return;
    }
    // The plan the controller holds is the one executed, whatever the caller passed besides its
    // id. It holds every reviewed entry, so it is moved rather than copied.
    CleanRemovalPlan confirmed = std::move(*m_pendingPlan);
    setPendingPlan(std::nullopt);
    m_removalSteps = stepsOf(confirmed);
    setPhase(CleanPhase::removing);
    setRemovalProgress({});
    auto report = m_removalFeed.open(m_dependencies.progressInterval);

    // The records are written where the removal ends, so a quit that stops waiting for it
    // cannot lose them.
    auto records = std::make_shared<const RemovalRecords>(RemovalRecords {std::move(recovery)});
    m_operation.abandon();
    // The helper's passwordless rule is withdrawn after every removal; cancellation does not reach it.
    m_operation.start({.priority = TaskPriority::utility, .lease = TaskLease {&m_operations, *token}},
        [remove = m_dependencies.remove, revoke = m_dependencies.revokeSystemData, configuration = *m_scanConfiguration,
            confirmed = std::move(confirmed), record = std::move(record), report, records](std::stop_token stop) {
            CleanPipelineResult<CleanRemovalResult> outcome = remove(
                configuration, confirmed,
                [&report, &records](const CleanRemovalItemResult &item) {
                    records->receipt(item);
                    report(item);
                },
                std::move(stop), record);
            if (outcome)
                records->write(*outcome);
            revoke();
            return outcome;
        },
        [this](CleanPipelineResult<CleanRemovalResult> outcome) { finishRemoval(std::move(outcome)); });
}

void CleanController::finishRemoval(CleanPipelineResult<CleanRemovalResult> outcome)
{
    m_removalFeed.discard();
    if (outcome) {
        std::set<std::string> selected = m_selectedIDs;
        for (const CleanRemovalItemResult &item : outcome->items) {
            if (item.status == CleanRemovalStatus::removed)
                selected.erase(item.id);
        }
        // The complete list replaces the streamed one.
        setRemovalProgress(outcome->items);
        setRemovalResult(std::move(*outcome));
        setSelectedIDs(std::move(selected));
        setPhase(CleanPhase::finished);
    } else if (outcome.error().isCancellation()) {
        setRemovalResult(CleanRemovalResult {{}, true});
        setRemovalProgress({});
        setPhase(CleanPhase::finished);
    } else {
        setErrorMessage(outcome.error().message());
        setPhase(CleanPhase::failed);
    }
    // The checks of every reviewed entry allocated and freed as much as the scan did.
    returnFreedMemory();
}

void CleanController::entryPutBack(const RecoveryEntry &entry)
{
    if (entry.feature != recoveryFeature || !m_removalResult)
        return;
    CleanRemovalResult result = *m_removalResult;
    bool found = false;
    for (CleanRemovalItemResult &item : result.items) {
        if (item.movedToTrash == entry.trashed && item.path == entry.original && !item.putBack) {
            item.putBack = true;
            found = true;
        }
    }
    if (found)
        setRemovalResult(std::move(result));
}

void CleanController::cancelOperation()
{
    m_operation.requestStop();
}

QFuture<void> CleanController::stopAndWait()
{
    if (!m_operation.running()) {
        cancelScan();
        return QtFuture::makeReadyFuture();
    }
    // A queued start that still waits behind an earlier run is dropped once that run ended.
    return continueOn(this, m_operation.stopAndWait(), [this] { cancelScan(); });
}

} // namespace quarnvel
