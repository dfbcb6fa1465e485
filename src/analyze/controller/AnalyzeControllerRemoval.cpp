// Removing one analysed item: a plan is prepared under an exclusive admission, waits for
// review with none held, and is executed under another; what happened is recorded for
// Recover and the activity history, and the location is measured again.
#include "analyze/controller/AnalyzeController.h"

#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr const char *couldNotMove = "Couldn't move to Trash";

// The recovery entry and the activity record of one execution; written even when the
// controller is gone. The recorder heard of the Trash path before the move.
void record(const AnalyzeTrashPlan &plan, const AnalyzeTrashReceipt &receipt, RecoveryRecorder &recovery)
{
    using Status = AnalyzeTrashReceipt::Status;
    const std::int64_t bytes = plan.entry.measurement.displayBytes;
    // A failed check after the rename may still have left the reviewed object in the
    // Trash; it is journalled too, so Recover can put it back.
    const bool inTrash = receipt.destination
        && (receipt.status == Status::trashed || (receipt.status == Status::failed && receipt.reviewedItemAtDestination));
    if (inTrash)
        recovery.add({receipt.source.path, receipt.destination->path, bytes});
    if (receipt.status == Status::trashed)
        recovery.count({1, bytes});
    else if (receipt.status == Status::deleted)
        recovery.count({}, {1, bytes});
}

} // namespace

bool AnalyzeController::canRemove(const AnalyzeEntry &entry) const
{
    return m_configuration.mayMoveToTrash(entry.url) || AnalyzeTrashService::isInsideTrash(entry.url, m_configuration);
}

QString AnalyzeController::removalActionTitle(const AnalyzeEntry &entry) const
{
    return AnalyzeTrashService::isInsideTrash(entry.url, m_configuration) ? QStringLiteral("Delete permanently\u2026")
                                                                          : QStringLiteral("Move to Trash\u2026");
}

void AnalyzeController::requestTrash(const AnalyzeEntry &entry)
{
    if (isBusy() || m_pendingPlan)
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::analyzeScan, AppOperationAccess::exclusive);
    if (!token)
        return;
    cancelQueuedRefinement();
    setPreparing(true);

    // A plan is made only against the result on screen, so that confirming can accept it.
    std::optional<AnalyzeScanResult> shown;
    if (m_mode == Mode::biggestFiles && largestResult()) {
        const AnalyzeLargestFilesResult &largest = *largestResult();
        shown = AnalyzeScanResult {largest.id, largest.location, largest.entries, largest.issues, largest.coverage,
            largest.scannedAt, std::nullopt};
    } else if (m_mode == Mode::currentFolder) {
        shown = result();
    }
    if (!shown) {
        setError(couldNotMove, "Scan this folder first.");
        setPreparing(false);
        m_operations.end(*token);
        return;
    }

    m_removal.start({.priority = TaskPriority::utility, .lease = TaskLease {&m_operations, *token}},
        [trash = m_trash, id = entry.id, result = std::move(*shown)](std::stop_token cancelled) {
            return trash->makePlan(id, result, std::move(cancelled));
        },
        [this](auto plan) {
            const bool cancelled
                = m_removal.stopRequested() || (!plan && plan.error().kind == AnalyzeError::Kind::cancelled);
            if (plan && !cancelled)
                setPendingPlan(std::move(*plan));
            else if (!plan && !cancelled)
                setError(couldNotMove, plan.error().message());
            setPreparing(false);
        });
}

void AnalyzeController::discardPlan()
{
    if (!m_pendingPlan)
        return;
    const AnalyzeTrashPlan plan = std::move(*m_pendingPlan);
    setPendingPlan(std::nullopt);
    (void)backgroundWork(TaskPriority::utility, {}, [trash = m_trash, plan](std::stop_token) { trash->discard(plan); });
}

void AnalyzeController::confirmTrash(const AnalyzeTrashPlan &reviewed)
{
    const AnalyzeTrashPlan plan = reviewed; // the page may hand in the pending plan itself
    std::optional<Uuid> shownID;
    if (m_mode == Mode::biggestFiles && largestResult())
        shownID = largestResult()->id;
    else if (m_mode == Mode::currentFolder && result())
        shownID = result()->id;
    if (isBusy() || !m_pendingPlan || *m_pendingPlan != plan)
        return;
    const std::vector<AnalyzeEntry> &shown = entries();
    if (shownID != plan.scanID || std::ranges::find(shown, plan.entry) == shown.end()) {
        // The review belongs to a scan no longer on screen: it cannot be confirmed any more.
        discardPlan();
        setError(couldNotMove, "This item was reviewed in an earlier scan. Choose it again to review it.");
        return;
    }
    const std::optional<Uuid> token
        = m_operations.begin(AppOperationKind::trashFromAnalyze, AppOperationAccess::exclusive);
    if (!token)
        return;
    setPendingPlan(std::nullopt);
    setMoving(true);

    auto recovery = std::make_shared<RecoveryRecorder>("Analyze", m_dependencies.supportFolder + "/Recovery.json",
        RecoveryJournal::trash(AnalyzeTrashService::trashLocation(m_configuration)), systemNow,
        m_dependencies.supportFolder + "/Activity.json");
    // What happened is recorded whether or not the controller is still there to show it.
    const auto recorded = [plan, recovery](const auto &outcome) {
        if (outcome)
            record(plan, *outcome, *recovery);
        recovery->finish();
    };
    m_removal.start({.priority = TaskPriority::utility, .lease = TaskLease {&m_operations, *token}},
        [trash = m_trash, plan, recovery](std::stop_token cancelled) {
            return trash->moveToTrash(plan, std::move(cancelled),
                [&recovery, bytes = plan.entry.measurement.displayBytes](
                    const std::string &original, const std::string &trashed) {
                    return recovery->announce({original, trashed, bytes});
                });
        },
        [this, plan, recorded](auto outcome) {
            recorded(outcome);
            finishRemoval(plan, std::move(outcome), m_removal.stopRequested());
        },
        recorded);
}

void AnalyzeController::finishRemoval(
    const AnalyzeTrashPlan &plan, std::expected<AnalyzeTrashReceipt, AnalyzeError> outcome, bool cancelled)
{
    if (!outcome) {
        setError(plan.disposition == AnalyzeTrashDisposition::permanentlyDelete ? "Couldn't delete" : couldNotMove,
            outcome.error().message());
        setMoving(false);
        return;
    }
    using Status = AnalyzeTrashReceipt::Status;
    const bool changed = plan.disposition == AnalyzeTrashDisposition::permanentlyDelete
        || outcome->status == Status::trashed || outcome->status == Status::missing || outcome->destination;
    setLastReceipt(std::move(*outcome));
    if (changed)
        clearShownResults();
    setMoving(false);
    if (changed && !cancelled) {
        StartRequest request(m_navigation.location, m_mode);
        request.usesSavedMap = false;
        request.keepsReceipt = true;
        start(std::move(request));
    }
}

void AnalyzeController::clearShownResults()
{
    m_snapshots.clear();
    setResult(std::nullopt);
    setLargestResult(std::nullopt);
    setGroups({});
    setSelectedID(std::nullopt);
}

} // namespace quarnvel
