/*
 * Turns a selection from a scan into one issued plan and carries that plan out at most once.
 * makePlan hands the work to issue, which derives each selected item again and compares it with
 * the scan. execute takes the stored plan, and for each item handle derives it a last time, looks
 * at the running tools and then deletes a Codex chat or moves anything else to the Trash. The
 * issued plan and the busy flag are shared under the mutex, which is free while items are worked
 * on.
 */
#include "aitools/engine/AIToolRemoval.h"

#include "aitools/engine/AIToolActivityReader.h"
#include "aitools/engine/AIToolCatalog.h"
#include "aitools/engine/AIToolCodex.h"
#include "platform/SysError.h"
#include "platform/fs/AbsolutePathFS.h"

#include <algorithm>
#include <map>

namespace quarnvel {

namespace {

const char *const notCurrent = "Review a nonempty current AI selection before cleaning.";
// execute answers with this one sentence when another call is busy, when the id is unknown and
// when the plan differs from the stored one.
const char *const notIssued = "This AI plan was not issued here, was dismissed, or was already consumed.";
const char *const toolStarted
    = "The AI tool started or its process inventory became incomplete. Rescan before cleaning.";

// Keeps the order of the items, so comparing two results also compares the order of the run.
std::vector<std::string> idsOf(const std::vector<AIToolItem> &items)
{
    std::vector<std::string> ids;
    ids.reserve(items.size());
    for (const AIToolItem &item : items)
        ids.push_back(item.id);
    return ids;
}

AIToolReceipt keptReceipt(const AIToolItem &item, std::string message)
{
    return AIToolReceipt {item.id, item.url, std::nullopt, AIToolReceiptStatus::kept, 0, std::move(message)};
}

// Either path may be the one that contains the other, so both directions are asked.
bool overlaps(const std::string &a, const std::string &b)
{
    return AbsolutePathFS::isWithin(a, b) || AbsolutePathFS::isWithin(b, a);
}

} // namespace

// m_scanner is built from the members, because the parameters have been moved from by then. This
// relies on m_configuration and m_environment being declared before it in the class.
AIToolRemoval::AIToolRemoval(AIToolConfiguration configuration, AIToolEnvironment environment,
    AIToolTrashCapture::AfterCapture fixtureAfterCapture)
    : m_configuration(std::move(configuration))
    , m_environment(std::move(environment))
    , m_afterCapture(std::move(fixtureAfterCapture))
    , m_scanner {m_configuration, m_environment}
{
}

// Without a capture hook only the environment has to match; with one, the configuration must also
// have a fixture root.
bool AIToolRemoval::fixtureRuleHolds() const
{
    return m_environment.belongsTo(m_configuration) && (!m_afterCapture || m_configuration.fixtureRoot);
}

// Locks the mutex itself, so it must not be called while the caller holds it.
void AIToolRemoval::setBusy(bool busy)
{
    std::lock_guard guard(m_mutex);
    m_busy = busy;
}

AIToolResult<AIToolPlan> AIToolRemoval::makePlan(
    const AIToolScanResult &result, const std::set<std::string> &selectedIDs, std::stop_token stop)
{
    {
        // Testing and setting m_busy under one lock lets only one of two simultaneous calls
        // through. A selection of 1000 ids passes, one of 1001 is refused.
        std::lock_guard guard(m_mutex);
        if (m_busy || result.namespaceIdentity != m_configuration.namespaceIdentity() || selectedIDs.empty()
            || selectedIDs.size() > maximumSelection)
            return std::unexpected(AIToolError::refused(notCurrent));
        m_busy = true;
        m_issued.reset(); // a new request forgets every earlier plan, also when it fails
    }
    // Runs without the lock, so a discard or a second request need not wait for the file work.
    auto plan = issue(result, selectedIDs, stop);
    // The flag falls and the plan is stored under the same lock, so no other call can find the
    // object idle with the new plan still missing.
    std::lock_guard guard(m_mutex);
    m_busy = false;
    if (plan)
        m_issued = *plan;
    return plan;
}

// All or nothing: the first item that is unknown, held, overlapping, changed or unreadable fails
// the whole plan.
AIToolResult<AIToolPlan> AIToolRemoval::issue(
    const AIToolScanResult &result, const std::set<std::string> &selectedIDs, std::stop_token stop)
{
    QV_TRY_VOID(m_configuration.validate());
    if (!fixtureRuleHolds())
        return std::unexpected(AIToolError::refused("AI fixture dependencies cannot be used against real data."));
    // The keys are views into the ids of result.items, which outlives this map.
    std::map<std::string_view, const AIToolItem *> index;
    for (const AIToolItem &item : result.items)
        index.try_emplace(item.id, &item); // the first of a repeated id wins
    std::vector<AIToolItem> items;
    items.reserve(selectedIDs.size());
    for (const std::string &id : selectedIDs) {
        const auto found = index.find(id);
        if (found == index.end())
            return std::unexpected(AIToolError::refused("The selection is not part of this AI scan."));
        items.push_back(*found->second);
    }
    // The selection arrives in id order; from here on the plan, and so the run, goes by path.
    std::ranges::stable_sort(items, {}, &AIToolItem::url);
    const AIToolActivityReader::KeptFiles kept; // each item reads the table

    for (std::size_t i = 0; i < items.size(); ++i) {
        if (stop.stop_requested())
            return std::unexpected(AIToolError::cancelled());
        const AIToolItem &item = items[i];
        if (item.heldReason)
            return std::unexpected(AIToolError::refused(*item.heldReason));
        if (!item.snapshot)
            return std::unexpected(AIToolError::refused("The AI item is not eligible."));
        // Looking at direct neighbours would not do: "/h/a-b" sorts between "/h/a" and "/h/a/c",
        // as '-' comes before '/'. Earlier pairs were compared in earlier rounds.
        for (std::size_t j = i + 1; j < items.size(); ++j) {
            if (overlaps(item.url, items[j].url))
                return std::unexpected(AIToolError::refused("Overlapping AI selections cannot be cleaned together."));
        }
        const AIToolItem fresh = QV_TRY(recheck(item, result.retention, stop));
        if (fresh.heldReason)
            return std::unexpected(AIToolError::refused(*fresh.heldReason));
        if (!fresh.snapshot || *fresh.snapshot != *item.snapshot)
            return std::unexpected(AIToolError::refused("The AI item changed since the scan."));
    }
    return AIToolPlan {Uuid::random(), result, std::move(items), m_configuration.now()};
}

AIToolResult<AIToolRunResult> AIToolRemoval::execute(const AIToolPlan &plan, const Progress &progress,
    std::stop_token stop, const AIToolTrashCapture::Recording &recording)
{
    // The run works from this stored copy; the caller's plan is only compared with it.
    AIToolPlan stored;
    {
        std::lock_guard guard(m_mutex);
        if (m_busy)
            return std::unexpected(AIToolError::refused(notIssued));
        if (!m_issued || m_issued->id != plan.id)
            return std::unexpected(AIToolError::refused(notIssued));
        // Consumed from here on, whatever follows.
        stored = *std::exchange(m_issued, std::nullopt);
        if (stored.result.id != plan.result.id || idsOf(stored.items) != idsOf(plan.items)
            || stored.result.namespaceIdentity != m_configuration.namespaceIdentity())
            return std::unexpected(AIToolError::refused(notIssued));
        // A plan exactly 600 seconds old still runs. One dated up to 60 seconds ahead is accepted
        // as well, in case the clock was set back meanwhile; 61 seconds ahead is refused.
        if (m_configuration.now() - stored.createdAt > planLifetime
            || stored.createdAt - m_configuration.now() > clockTolerance)
            return std::unexpected(AIToolError::refused("This AI review expired. Scan again."));
        m_busy = true;
    }
    // Clears the busy flag on every return below, early failures included. It has to stand after
    // the locked block, since its destructor takes the same mutex.
    struct Idle {
        AIToolRemoval &removal;
        ~Idle() { removal.setBusy(false); }
    } idle {*this};
    QV_TRY_VOID(m_configuration.validate());
    if (!fixtureRuleHolds())
        return std::unexpected(AIToolError::refused("AI fixture hooks cannot run in production."));

    const AIToolActivityReader::KeptFiles kept; // each item reads the table
    AIToolRunResult run;
    for (const AIToolItem &item : stored.items) {
        if (stop.stop_requested()) {
            run.cancelled = true;
            return run;
        }
        auto receipt = handle(item, recording, stored.result.retention, stop);
        // Cancellation ends the run without a receipt for this item. Other errors become a kept
        // receipt, and the next item follows.
        if (!receipt && receipt.error().isCancelled()) {
            run.cancelled = true;
            return run;
        }
        run.receipts.push_back(receipt ? std::move(*receipt) : keptReceipt(item, receipt.error().message()));
        if (progress)
            progress(run.receipts.back());
    }
    run.cancelled = stop.stop_requested();
    return run;
}

std::set<AIToolID> AIToolRemoval::deciding(const AIToolItem &item) const
{
    // Re-derivation keeps the same tool, kind and place, so the reviewed item tells this.
    if (AIToolCatalog::mayIgnoreBusyOwner(item, m_configuration))
        return {};
    return {item.toolID};
}

AIToolResult<AIToolItem> AIToolRemoval::recheck(
    const AIToolItem &item, const AIToolRetention &retention, std::stop_token stop) const
{
    // The running tools decide only whether this item's own tool runs.
    const AIToolActivityReader::Deciding scope(deciding(item));
    return m_scanner.recheck(item, retention, stop);
}

AIToolResult<AIToolReceipt> AIToolRemoval::handle(const AIToolItem &item,
    const AIToolTrashCapture::Recording &recording, const AIToolRetention &retention, std::stop_token stop) const
{
    std::optional<AIToolActivity> activity;
    // Optional so that it can end before the removal starts, not at the end of the function.
    std::optional<AIToolActivityReader::Deciding> scope(std::in_place, deciding(item));
    const AIToolItem fresh = QV_TRY(m_scanner.recheck(item, retention, activity, stop));
    if (fresh.heldReason)
        return keptReceipt(item, *fresh.heldReason);
    if (!fresh.snapshot || !item.snapshot || *fresh.snapshot != *item.snapshot)
        return keptReceipt(item, "The AI item changed since review.");
    // The re-derivation read the running tools after the item's files, where this check would
    // read them, so one walk of the process table serves both. A worktree's git ran after that
    // reading, and a Codex chat's re-derivation reads its own: those are read again.
    if (!activity || fresh.kind == AIToolKind::worktree)
        activity = QV_TRY(m_environment.activity(stop));
    scope.reset();
    // Any issue keeps the item, even if its tool was not seen running, because an incomplete
    // inventory cannot show that the tool is absent.
    if (!activity->issues.empty()
        || (activity->activeTools.contains(fresh.toolID) && !AIToolCatalog::mayIgnoreBusyOwner(fresh, m_configuration)))
        return keptReceipt(item, toolStarted);
    if (fresh.kind == AIToolKind::codexSession)
        return AIToolCodex::deleteThread(fresh, retention, m_configuration, m_environment, stop);
    // The recording and the capture hook reach only this move, not the deletion of a Codex chat.
    return AIToolTrashCapture::moveToTrash(fresh, m_configuration, recording, m_afterCapture, stop);
}

// Comparing the id keeps a late discard of an older plan from dropping a newer one. A plan already
// being executed is unaffected, as execute has taken it out.
void AIToolRemoval::discardPlan(const Uuid &id)
{
    std::lock_guard guard(m_mutex);
    if (m_issued && m_issued->id == id)
        m_issued.reset();
}

} // namespace quarnvel
