/*
 * Wraps a removal in its bookkeeping. The planned moves are written first, then the engine runs
 * with two hooks, one announcing each path and one recording each receipt, and the totals are
 * written last. Both hooks refer to locals of the running call, so the engine must not keep them
 * after it returns.
 */
#include "aitools/controller/AIToolRemovalRecords.h"

#include "aitools/engine/AIToolTrashCapture.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"
#include "platform/TrashLocation.h"

#include <algorithm>
#include <limits>

namespace quarnvel {

AIToolRemovalRecords AIToolRemovalRecords::forLayout(const HomeLayout &layout, const AIToolConfiguration &configuration)
{
    const TrashLocation location(configuration.trashFolder(), configuration.uid, "/proc/self/mountinfo");
    return {SupportFolder::recoveryJournal(layout), RecoveryJournal::trash(location),
        SupportFolder::activityLog(layout), location};
}

AIToolResult<AIToolRunResult> AIToolRemovalRecords::execute(
    const Execute &execute, const AIToolPlan &plan, const Receipts &progress, Clock clock, std::stop_token stop) const
{
    RecoveryRecorder recovery(feature, recoveryJournal, trash, clock, activityLog);
    // Without a location the plan is empty, and the moves are recorded only through the hooks
    // below.
    const std::vector<RecoveryMove> planned
        = location ? AIToolTrashCapture::plannedMoves(plan, *location, stop) : std::vector<RecoveryMove> {};
    if (auto written = recovery.plan(planned); !written)
        return std::unexpected(AIToolError::refused(written.error()));
    AIToolTrashCapture::Recording recording;
    for (const RecoveryMove &move : planned)
        recording.planned.emplace(move.original, move.trashed);
    recording.announce = [&](const std::string &original, const std::string &trashed) {
        // The size is looked up by original path; a path outside the plan is recorded with no size
        // rather than zero.
        const auto item = std::ranges::find(plan.items, original, &AIToolItem::url);
        return recovery.announce(
            {original, trashed, item == plan.items.end() ? std::nullopt : std::optional(item->bytes)});
    };
    // An item kept in the Trash after a failed check is listed too, so Recover can put it
    // back; not being the reviewed one for sure, it has no size.
    const auto record = [&](const AIToolReceipt &receipt) {
        // A receipt without a destination adds no entry, as there is nothing to put back. The
        // entry is added before progress is called, so the caller hears of a move after it was
        // recorded.
        if (receipt.destination && receipt.status == AIToolReceiptStatus::movedToTrash)
            recovery.add({receipt.source, *receipt.destination, receipt.bytes});
        else if (receipt.destination && receipt.status == AIToolReceiptStatus::failed)
            recovery.add({receipt.source, *receipt.destination, std::nullopt});
        if (progress)
            progress(receipt);
    };
    auto outcome = execute(plan, record, stop, recording);
    if (!outcome)
        return outcome; // what moved is counted from the record, once it is settled
    std::int64_t count = 0;
    std::int64_t bytes = 0;
    // One successful item with a status other than completed turns this false: two completed and
    // one moved to the Trash count as three items, not permanent. With no success it stays true
    // and the totals are zero.
    bool permanent = true;
    for (const AIToolReceipt &done : outcome->receipts) {
        if (!done.succeeded())
            continue;
        ++count;
        permanent = permanent && done.status == AIToolReceiptStatus::completed;
        // An overflow goes in the direction of the added size, so its sign picks the limit; the
        // assignment replaces the wrapped value the builtin stored.
        if (__builtin_add_overflow(bytes, done.bytes, &bytes))
            bytes
                = done.bytes < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
    }
    // The totals are not split: a mixed run passes all of them in the first argument, a permanent
    // one in the second.
    if (permanent)
        recovery.count({}, {count, bytes});
    else
        recovery.count({count, bytes});
    recovery.finish();
    return outcome;
}

} // namespace quarnvel
