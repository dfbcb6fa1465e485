#include "finders/controller/FinderController.h"

#include "finders/controller/FinderDependencies.h"
#include "finders/controller/FinderRemoval.h"
#include "finders/controller/RemovalRecords.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/ContinueOn.h"

#include <QPointer>

#include <algorithm>

namespace quarnvel {

namespace {

// Runs work off the main thread and finish on it with the outcome. The coordinator runs the
// last step, so the admission goes back even after the controller is gone.
template <typename Work, typename Finish>
void runAdmitted(
    AppOperationCoordinator &operations, Uuid lease, const std::stop_source &stop, Work work, Finish finish)
{
    auto future = backgroundWork(TaskPriority::userInitiated, stop.get_token(), std::move(work));
    (void)continueOn(&operations, std::move(future),
        [operations = &operations, lease, finish = std::move(finish)](auto outcome) mutable {
            finish(std::move(outcome));
            operations->end(lease);
        });
}

} // namespace

FinderController::FinderController(AppOperationCoordinator &operations, Operations kinds, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_kinds(kinds)
{
    connect(&m_drainTimer, &QTimer::timeout, this, [this] { drainProgress(); });
}

FinderController::~FinderController()
{
    // A scan left running would only be dropped; stop its work as well.
    if (m_task && m_phase == Phase::scanning)
        m_task->request_stop();
}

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
    if (m_task)
        m_task->request_stop();
}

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
    const std::optional<Uuid> token = m_operations.begin(m_kinds.scan, AppOperationAccess::shared);
    if (!token)
        return;
    ScanWork work = scanWork();
    setPhase(Phase::scanning);
    clearResult();
    setSelected({});
    setMessage(std::nullopt);
    m_drainTimer.start(dependencies().progressInterval);
    std::stop_source stop;
    m_task = stop;
    runAdmitted(m_operations, *token, stop, std::move(work), [controller = QPointer(this), stop](Landing landing) {
        if (!controller)
            return;
        // A stop shows no text.
        landing(stop.stop_requested());
        controller->finishScan();
    });
}

void FinderController::finishScan()
{
    finishProgress();
    m_drainTimer.stop();
    setPhase(hasResult() ? Phase::done : Phase::idle);
    m_task.reset();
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
    if (m_phase != Phase::done || m_selected.empty())
        return;
    const std::optional<Uuid> token = m_operations.begin(m_kinds.removal, AppOperationAccess::exclusive);
    if (!token)
        return;
    setPhase(Phase::removing);
    std::stop_source stop;
    m_task = stop;
    runAdmitted(m_operations, *token, stop, removalWork(), [controller = QPointer(this)](FinderRemoval removal) {
        if (controller)
            controller->finishRemoval(removal);
    });
}

std::string FinderController::recoverText(const FinderRemoval &) const
{
    return "Recover files puts them back.";
}

void FinderController::finishRemoval(const FinderRemoval &removal)
{
    pruneResult(removal.removed);
    std::set<std::string> selected = m_selected;
    for (const std::string &path : removal.removed)
        selected.erase(path);
    setSelected(std::move(selected));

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
    m_task.reset();
}

} // namespace quarnvel
