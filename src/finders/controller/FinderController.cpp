/*
 * Runs the sequence shared by the finders: scan, choose, confirm, move to the Trash, report. The
 * phase is the gate: scan refuses to start while busy, and a removal starts only from done with
 * something selected. Both need a token from the operation coordinator, which is handed to the
 * task as a lease, and both return through a finish method that sets the next phase. Subclasses
 * supply the work and the result through virtual methods.
 */
#include "finders/controller/FinderController.h"

#include "finders/controller/FinderDependencies.h"
#include "finders/controller/FinderRemoval.h"
#include "finders/controller/RemovalRecords.h"
#include "foundation/qt/AppOperationCoordinator.h"

#include <algorithm>

namespace quarnvel {

FinderController::FinderController(AppOperationCoordinator &operations, Operations kinds, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_kinds(kinds)
{
}

FinderController::~FinderController() = default;

const std::string &FinderController::home() const
{
    return dependencies().home;
}

void FinderController::setPhase(Phase phase)
{
    if (std::exchange(m_phase, phase) != phase)
        emit phaseChanged();
}

void FinderController::setSelected(std::set<std::string> selected)
{
    if (replaced(m_selected, std::move(selected)))
        emit selectedChanged();
}

void FinderController::setConfirming(bool confirming)
{
    if (std::exchange(m_confirming, confirming) != confirming)
        emit confirmingChanged();
}

void FinderController::setMessage(std::optional<std::string> message)
{
    if (replaced(m_message, std::move(message)))
        emit messageChanged();
}

void FinderController::setErrorMessage(std::optional<std::string> message)
{
    if (replaced(m_errorMessage, std::move(message)))
        emit errorMessageChanged();
}

void FinderController::cancelTask()
{
    m_task.requestStop();
}

// Sums the files the finder lists as chosen, not the ids in m_selected, so an id without a listed
// file adds nothing.
std::int64_t FinderController::selectedBytes() const
{
    std::int64_t total = 0;
    for (const DuplicateFile &file : chosenFiles())
        total += file.size;
    return total;
}

void FinderController::toggleSelected(const std::string &id)
{
    std::set<std::string> selected = m_selected;
    // erase returns 0 when the id was absent, which is the case where it has to be added.
    if (!selected.erase(id))
        selected.insert(id);
    setSelected(std::move(selected));
}

void FinderController::selectMore(const std::set<std::string> &ids)
{
    std::set<std::string> selected = m_selected;
    selected.insert(ids.begin(), ids.end());
    setSelected(std::move(selected));
}

void FinderController::scan()
{
    if (busy())
        return;
    // The token comes before any state changes, so a refused scan leaves the old result and
    // selection in place.
    const std::optional<Uuid> token = m_operations.begin(m_kinds.scan, AppOperationAccess::shared);
    if (!token)
        return;
    // Built before the phase changes, so the work has its settings and progress is cleared by the
    // time phaseChanged is emitted.
    ScanWork work = scanWork();
    setPhase(Phase::scanning);
    clearResult();
    setSelected({});
    setMessage(std::nullopt);
    // A scan left running would only be dropped, so it stops with the controller.
    m_task.start({.lease = TaskLease {&m_operations, *token}}, std::move(work), [this](Landing landing) {
        // A stop shows no text.
        landing(m_task.stopRequested());
        finishScan();
    });
}

void FinderController::finishScan()
{
    finishProgress();
    // scan cleared the result at its start, so a stopped or empty scan has none here and ends in
    // idle.
    setPhase(hasResult() ? Phase::done : Phase::idle);
}

void FinderController::requestRemoval()
{
    if (m_phase != Phase::done || m_selected.empty())
        return;
    if (auto refused = removalRefusal()) {
        setErrorMessage(std::move(refused));
        return;
    }
    setConfirming(true);
}

void FinderController::confirmRemoval()
{
    setConfirming(false);
    // Checked again because the phase or the selection may have changed since requestRemoval
    // opened the confirmation.
    if (m_phase != Phase::done || m_selected.empty())
        return;
    const std::optional<Uuid> token = m_operations.begin(m_kinds.removal, AppOperationAccess::exclusive);
    if (!token)
        return;
    setPhase(Phase::removing);
    // A removal finishes its records even when the controller goes first.
    m_task.start({.lease = TaskLease {&m_operations, *token}, .outlivesOwner = true}, removalWork(),
        [this](const FinderRemoval &removal) { finishRemoval(removal); });
}

std::string FinderController::recoverText(const FinderRemoval &) const
{
    return "Recover files puts them back.";
}

void FinderController::finishRemoval(const FinderRemoval &removal)
{
    // Only paths that really moved leave the result and the selection; files that stayed remain
    // listed and selected.
    pruneResult(removal.removed);
    std::set<std::string> selected = m_selected;
    for (const std::string &path : removal.removed)
        selected.erase(path);
    setSelected(std::move(selected));

    // Three moved copies give a text that opens with "3 copies moved to the Trash (". The size is
    // held at zero or above before formatting.
    const std::size_t count = removal.removed.size();
    if (count == 0)
        setMessage(std::nullopt);
    else
        setMessage(countText(count) + " moved to the Trash ("
            + dependencies().formatBytes(std::max<std::int64_t>(removal.bytes, 0)).toStdString() + "). "
            + recoverText(removal) + " Empty the Trash to free the space.");
    if (auto text = removalAlertText(removal.keptLines, removal.notInRecover))
        setErrorMessage(std::move(text));
    setPhase(Phase::done);
}

} // namespace quarnvel
