/*
 * Runs the cycle of scan, selection, plan, confirmation and removal as a small state machine. Each
 * long step first takes a token from the coordinator, hands it to the single task as a lease, and
 * ends in a finish method that sets the next phase and publishes. The selection counts only while
 * the result on show was scanned with the ages now set, so a changed age calls for a new scan
 * before a cleanup. A pending plan blocks scans, toggles and age changes until it is confirmed or
 * discarded.
 */
#include "aitools/controller/AIToolController.h"

#include "aitools/controller/AIToolRetentionSetting.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "platform/PropertyListStore.h"

#include <algorithm>
#include <iterator>
#include <limits>

namespace quarnvel {

namespace {

// Picks what a fresh scan ticks by itself; selectable items outside the safe band stay unticked
// until the user toggles them.
bool preselected(const AIToolItem &item)
{
    return AIToolController::selectable(item) && band(item.kind) == AIToolBand::safe;
}

bool validDays(std::optional<int> days)
{
    return days && *days >= AIToolRetention::minimumDays && *days <= AIToolRetention::maximumDays;
}

} // namespace

AIToolController::AIToolController(
    AppOperationCoordinator &operations, AIToolControllerDependencies dependencies, QObject *parent)
    : QObject(parent)
    , m_operations(operations)
    , m_dependencies(std::move(dependencies))
{
    // Without preferences the ages start empty, and later changes last only as long as this
    // controller.
    if (m_dependencies.preferences)
        m_keepDays = AIToolRetentionSetting::load(*m_dependencies.preferences);
}

AIToolController::~AIToolController() = default;

void AIToolController::publish()
{
    emit changed();
}

// A pending plan does not count as busy, which is why the callers test m_pendingPlan as well.
bool AIToolController::isBusy() const
{
    return m_phase == Phase::scanning || m_phase == Phase::preparing || m_phase == Phase::removing;
}

bool AIToolController::selectionIsCurrent() const
{
    // No result gives false. A result scanned at 30 days for a tool stops matching once that tool
    // is set to 60.
    return m_result && m_result->retention == AIToolRetention(m_keepDays);
}

bool AIToolController::selectable(const AIToolItem &item)
{
    return !item.heldReason && item.snapshot;
}

std::vector<AIToolItem> AIToolController::selectedItems() const
{
    std::vector<AIToolItem> items;
    if (!selectionIsCurrent())
        return items;
    // Walking the result rather than the ID set gives scan order, and an ID the result no longer
    // holds adds nothing.
    for (const AIToolItem &item : m_result->items)
        if (m_selectedIDs.contains(item.id) && selectable(item))
            items.push_back(item);
    return items;
}

std::int64_t AIToolController::selectedBytes() const
{
    std::int64_t total = 0;
    if (!selectionIsCurrent())
        return total;
    // Only positive sizes are added, so an overflow can only go upwards: a total 10 below the
    // maximum plus an item of 20 returns the maximum at once.
    for (const AIToolItem &item : m_result->items)
        if (item.bytes > 0 && m_selectedIDs.contains(item.id) && selectable(item)
            && __builtin_add_overflow(total, item.bytes, &total))
            return std::numeric_limits<std::int64_t>::max();
    return total;
}

void AIToolController::setRetention(std::optional<int> days, AIToolID tool)
{
    // The pending plan belongs to the ages it was made under; confirmCleanup() would refuse it if
    // they changed here.
    if (isBusy() || m_pendingPlan)
        return;
    changeRetention(days, tool);
    if (m_dependencies.preferences)
        AIToolRetentionSetting::save(*m_dependencies.preferences, m_keepDays);
    // Cleared even when the new age equals the old one, so the user picks again or rescans.
    m_selectedIDs.clear();
    publish();
}

void AIToolController::setAllRetention(std::optional<int> days)
{
    if (isBusy() || m_pendingPlan)
        return;
    // Goes through changeRetention() rather than setRetention(), so the setting is saved and
    // announced once, not per tool.
    for (AIToolID tool : allAIToolIDs())
        changeRetention(days, tool);
    if (m_dependencies.preferences)
        AIToolRetentionSetting::save(*m_dependencies.preferences, m_keepDays);
    m_selectedIDs.clear();
    publish();
}

void AIToolController::changeRetention(std::optional<int> days, AIToolID tool)
{
    // Unset and out-of-range ages both remove the entry: 30 is stored, while 0 erases the tool's
    // age. The map therefore never gains an invalid count.
    if (validDays(days))
        m_keepDays[tool] = *days;
    else
        m_keepDays.erase(tool);
}

void AIToolController::toggle(const AIToolItem &item)
{
    if (isBusy() || m_pendingPlan || !selectionIsCurrent() || !selectable(item))
        return;
    // The item passed in may come from an earlier result, so its ID must be in the present one
    // before it can enter the set.
    const bool listed
        = std::ranges::any_of(m_result->items, [&](const AIToolItem &candidate) { return candidate.id == item.id; });
    if (!listed)
        return;
    // The insertion fails when the ID is already there, and that is the case to untick.
    if (!m_selectedIDs.insert(item.id).second)
        m_selectedIDs.erase(item.id);
    publish();
}

void AIToolController::scan()
{
    if (isBusy() || m_pendingPlan)
        return;
    // Asked for before any state changes, so a refusal leaves the result, selection and phase as
    // they were.
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::aiScan, AppOperationAccess::shared);
    if (!token)
        return;
    const AIToolRetention retention(m_keepDays);
    m_phase = Phase::scanning;
    m_progress = lookingThrough;
    m_errorMessage.reset();
    m_receipts.clear();
    // The old m_result stays: a cancelled scan goes back to review with it, though the selection
    // and receipts are gone.
    m_selectedIDs.clear();
    auto report = m_progressFeed.open(m_dependencies.progressInterval);
    publish();

    // The work captures copies and not this; only the completion callback touches the controller.
    m_task.start({.lease = TaskLease {&m_operations, *token}},
        [scan = m_dependencies.scan, retention, report](std::stop_token stop) { return scan(retention, report, stop); },
        [this](AIToolResult<AIToolScanResult> outcome) { finishScan(std::move(outcome), m_task.stopRequested()); });
}

void AIToolController::finishScan(AIToolResult<AIToolScanResult> outcome, bool stopped)
{
    m_progressFeed.close();
    // A stop wins over success and failure alike, so an error after a stop is not shown. In the
    // second branch a successful outcome implies stopped, so error() is never read from an outcome
    // that holds a value.
    if (outcome && !stopped) {
        m_result = std::move(*outcome);
        for (const AIToolItem &item : m_result->items)
            if (preselected(item))
                m_selectedIDs.insert(item.id);
        m_phase = Phase::review;
    } else if (stopped || outcome.error().isCancelled()) {
        // A result that arrives after the stop is dropped.
        m_phase = m_result ? Phase::review : Phase::idle;
    } else {
        m_errorMessage = outcome.error().message();
        m_phase = Phase::failed;
    }
    publish();
}

void AIToolController::showProgress(const AIToolProgress &value)
{
    // A repeated phase text is skipped, so listeners are not woken for nothing.
    if (value.phase == m_progress)
        return;
    m_progress = value.phase;
    publish();
}

void AIToolController::showReceipts(std::vector<AIToolReceipt> receipts)
{
    // Batches are appended while the removal runs; finishRemoval() later replaces the whole list.
    std::ranges::move(receipts, std::back_inserter(m_receipts));
    publish();
}

void AIToolController::requestCleanup()
{
    if (isBusy() || m_pendingPlan || !selectionIsCurrent())
        return;
    const std::vector<AIToolItem> items = selectedItems();
    if (items.empty())
        return;
    // Planning takes exclusive access, where a scan takes shared.
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::aiScan, AppOperationAccess::exclusive);
    if (!token)
        return;
    m_phase = Phase::preparing;
    m_errorMessage.reset();
    publish();
    // Built from the filtered items and not from m_selectedIDs, so an ID that is no longer
    // selectable never reaches the plan.
    std::set<std::string> ids;
    for (const AIToolItem &item : items)
        ids.insert(item.id);
    // The work gets its own copy of the result. The last callback holds just discardPlan, so it
    // can release an issued plan without the controller.
    m_task.start({.lease = TaskLease {&m_operations, *token}},
        [makePlan = m_dependencies.makePlan, result = *m_result, ids = std::move(ids)](
            std::stop_token stop) { return makePlan(result, ids, stop); },
        [this](AIToolResult<AIToolPlan> outcome) { finishPlan(std::move(outcome), m_task.stopRequested()); },
        [discard = m_dependencies.discardPlan](const AIToolResult<AIToolPlan> &outcome) {
            if (outcome)
                discard(outcome->id);
        });
}

void AIToolController::finishPlan(AIToolResult<AIToolPlan> outcome, bool stopped)
{
    // A plan that arrives after a stop is handed back to the engine by ID. Unlike a failed scan, a
    // failed plan leaves the phase at review, with the message set beside the result.
    if (outcome && !stopped)
        m_pendingPlan = std::move(*outcome);
    else if (outcome)
        m_dependencies.discardPlan(outcome->id);
    else if (!outcome.error().isCancelled())
        m_errorMessage = outcome.error().message();
    m_phase = Phase::review;
    publish();
}

void AIToolController::discardPlan()
{
    if (!m_pendingPlan)
        return;
    // Copied first, because the reset destroys the plan that holds the ID.
    const Uuid id = m_pendingPlan->id;
    m_pendingPlan.reset();
    publish();
    // The engine only forgets the plan under its short lock.
    m_dependencies.discardPlan(id);
}

void AIToolController::confirmCleanup(const AIToolPlan &plan)
{
    // The plan must be the pending one, made from the result on show, under the ages now set. The
    // argument serves only for this check; it may refer to m_pendingPlan itself, so it is not read
    // after the move below.
    if (isBusy() || !m_pendingPlan || m_pendingPlan->id != plan.id || !m_result
        || m_result->id != m_pendingPlan->result.id || !selectionIsCurrent())
        return;
    const std::optional<Uuid> token = m_operations.begin(AppOperationKind::aiRemoval, AppOperationAccess::exclusive);
    if (!token)
        return;
    // Moved, not copied: a plan carries its whole scan, which can hold 25,000 chats.
    AIToolPlan reviewed = std::move(*m_pendingPlan);
    // A moved-from optional still counts as filled, so without the reset the other methods would
    // go on seeing a pending plan.
    m_pendingPlan.reset();
    m_phase = Phase::removing;
    m_receipts.clear();
    m_errorMessage.reset();
    auto report = m_receiptFeed.open(m_dependencies.progressInterval);
    publish();

    // The records are written by the removal itself, its intent before the first move, so a
    // removal that outlives the controller or is cut short still leaves Recover matching the Trash.
    m_task.start({.lease = TaskLease {&m_operations, *token}},
        [execute = m_dependencies.execute, records = m_dependencies.records, clock = m_dependencies.clock,
            reviewed = std::move(reviewed), report](
            std::stop_token stop) { return records.execute(execute, reviewed, report, clock, stop); },
        [this](AIToolResult<AIToolRunResult> outcome) { finishRemoval(std::move(outcome)); });
}

// Takes no stopped flag, unlike the other two: items may already have moved, so the outcome is
// shown even after a stop.
void AIToolController::finishRemoval(AIToolResult<AIToolRunResult> outcome)
{
    m_receiptFeed.close();
    if (!outcome) {
        m_errorMessage = outcome.error().message();
        m_phase = Phase::failed;
        publish();
        return;
    }
    // Replaces the batches shown so far instead of adding to them, so no receipt is listed twice.
    m_receipts = std::move(outcome->receipts);
    bool changedDisk = false;
    for (const AIToolReceipt &receipt : m_receipts) {
        if (receipt.succeeded())
            m_selectedIDs.erase(receipt.id);
        // A failed receipt counts as a change even without a destination. Only when no receipt
        // succeeded, failed or has a destination does the scan stay valid.
        changedDisk = changedDisk || receipt.succeeded() || receipt.destination
            || receipt.status == AIToolReceiptStatus::failed;
    }
    // Without a result selectionIsCurrent() is false, so another cleanup needs a new scan. IDs
    // still selected have no effect until that scan clears them.
    if (changedDisk)
        m_result.reset();
    m_phase = Phase::finished;
    publish();
}

void AIToolController::cancel()
{
    // Only a request: the phase stays busy until the matching finish method runs. A pending plan
    // is not touched.
    m_task.requestStop();
}

QFuture<void> AIToolController::stopAndWait()
{
    return m_task.stopAndWait();
}

} // namespace quarnvel
