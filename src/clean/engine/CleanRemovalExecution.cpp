// Carrying out a reviewed plan item by item, one receipt each.
#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanRemovalActions.h"
#include "platform/fs/NoFollowFS.h"

namespace quarnvel {

namespace {

// Bytes freed and bytes now lying in the Trash are reported apart: the item's displayed size is
// given only when it was moved, and is 0 otherwise.
CleanRemovalItemResult receipt(
    const CleanItem &item, CleanRemovalStatus status, std::string message, const CleanItemChanges &changes = {})
{
    return {item.id, item.url, status, std::move(message), changes.removedBytes, changes.movedLocation,
        changes.movedLocation ? item.displayBytes() : 0};
}

// Tells what state the item was left in. The move is tested first, because an item captured in the
// Trash still exists and must not be described as partly removed.
CleanRemovalItemResult failureReceipt(
    const CleanItem &item, const CleanEngineError &error, const CleanItemChanges &changes)
{
    std::string message = error.isCancellation() ? "Cleanup cancelled." : error.message();
    if (changes.movedLocation)
        message += " The captured item remains in Trash.";
    else if (changes.changedEntries >= 1 && item.emptyInPlace)
        message += " Log content was already changed; no rollback is available.";
    else if (changes.changedEntries >= 1)
        message += " Some entries were already removed; no rollback is available.";
    // Skipped means that no change was counted; a single changed entry is enough for failed.
    const auto status = changes.changedEntries > 0 ? CleanRemovalStatus::failed : CleanRemovalStatus::skipped;
    return receipt(item, status, std::move(message), changes);
}

} // namespace

// Checks all items first and then acts on them one at a time. An error is returned only before the
// first change; from then on the caller gets a result with the receipts so far, even on
// cancellation.
CleanResult<CleanRemovalResult> CleanRemovalService::remove(
    const CleanRemovalPlan &plan, const Progress &progress, std::stop_token stop, const CleanTrashRecord &record) const
{
    if (!sameHome(plan.home))
        return std::unexpected(CleanEngineError::invalidPlan("Removal plan belongs to another home."));
    const UniqueFd home = QV_TRY(NoFollowFS::openHome(m_configuration.home));

    // The whole plan is checked before anything changes.
    std::vector<std::optional<std::string>> refused(plan.items.size());
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        if (stop.stop_requested())
            return std::unexpected(CleanEngineError::cancelled());
        if (auto checked = checkItem(plan.items[i], home.get(), {}, stop); !checked) {
            if (checked.error().isCancellation())
                return std::unexpected(CleanEngineError::cancelled());
            // Kept for the receipt in the second loop, so one refused item does not hold back the
            // others.
            refused[i] = checked.error().message();
        }
    }

    // One object serves the whole plan, so a file with names in two items is expected with its
    // lowered link count when the second is reached.
    CleanRemovalActions actions(*this, home.get(), stop, record);
    CleanRemovalResult result;
    // The callback is handed the stored element, and a later push_back may move it, so the
    // reference is good only during the call.
    const auto emit = [&](CleanRemovalItemResult itemResult) {
        result.items.push_back(std::move(itemResult));
        if (progress)
            progress(result.items.back());
    };
    for (std::size_t i = 0; i < plan.items.size(); ++i) {
        const CleanItem &item = plan.items[i];
        // Items not yet reached get no receipt; the cancelled flag accounts for them.
        if (stop.stop_requested()) {
            result.cancelled = true;
            return result;
        }
        if (refused[i]) {
            emit(receipt(item, CleanRemovalStatus::skipped, *refused[i]));
            continue;
        }
        CleanItemChanges changes;
        const auto act = [&]() -> CleanResult<void> {
            // Checked again because time has passed since the first loop and earlier items may
            // have changed shared inodes, which ownUnlinks() now accounts for.
            if (auto checked = checkItem(item, home.get(), actions.ownUnlinks(), stop); !checked)
                return checked;
            const auto components = QV_TRY(NoFollowFS::relativeComponents(item.url, m_configuration.home));
            // The parent's descriptor stays open until the lambda returns, which covers the whole
            // action.
            const ParentEntry parent = QV_TRY(NoFollowFS::openParent(components, home.get()));
            // Tested before the mode, so a log to be emptied in place stays where it is even when
            // the plan moves items to the Trash.
            if (item.emptyInPlace)
                return actions.truncateLog(parent.fd.get(), parent.name, item, changes);
            if (plan.cacheRemovalMode == CacheRemovalMode::trash)
                return actions.moveToTrash(parent.fd.get(), parent.name, item, changes);
            return actions.unlinkTree(parent.fd.get(), parent.name, item, changes);
        };
        // A failure ends only its own item and the loop goes on. Cancellation also gets its
        // receipt, with any changes already made, before the run stops.
        if (auto acted = act(); !acted) {
            emit(failureReceipt(item, acted.error(), changes));
            if (acted.error().isCancellation()) {
                result.cancelled = true;
                return result;
            }
            continue;
        }
        const char *message = item.emptyInPlace ? "Cleared log in place; file preserved."
            : changes.movedLocation             ? "Moved to Trash; empty Trash to free storage."
                                                : "Removed permanently.";
        emit(receipt(item, CleanRemovalStatus::removed, message, changes));
    }
    return result;
}

} // namespace quarnvel
