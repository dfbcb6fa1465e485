// Permanent deletion of a reviewed item inside the Trash, through the Clean removal service.
#include "analyze/disposal/AnalyzePermanentTrash.h"
#include "analyze/disposal/AnalyzeTrashService.h"
#include "clean/engine/CleanRemovalService.h"

namespace quarnvel {

namespace {

// A cancellation before anything was removed is reported as a receipt with the item kept, not as
// an error.
AnalyzeTrashReceipt cancelledReceipt(const FileUrl &source)
{
    AnalyzeTrashReceipt receipt;
    receipt.status = AnalyzeTrashReceipt::Status::kept;
    receipt.source = source;
    receipt.message = "Permanent deletion cancelled before removal.";
    receipt.cancelled = true;
    return receipt;
}

} // namespace

void AnalyzeTrashService::forgetListing(const FileUrl &deleted) const
{
    // Only an item directly in the Trash has the desktop's listing beside it.
    if (deleted.parent().path != trashPath(m_configuration))
        return;
    const TrashLocation location = trashLocation(m_configuration);
    // Opens an existing Trash only; tidying up a listing must not create one.
    if (auto trash = location.homeFolder(TrashLocation::Creation::existingOnly))
        (void)location.removeInfo(*trash, deleted.lastComponent()); // a listing left behind names nothing
}

std::expected<AnalyzeTrashReceipt, AnalyzeError> AnalyzeTrashService::deletePermanently(
    const AnalyzeTrashPlan &plan, std::stop_token stop) const
{
    if (auto valid = AnalyzePermanentTrash::validateNamespace(plan, m_configuration); !valid)
        return std::unexpected(valid.error());
    auto scoped = AnalyzePermanentTrash::scopedConfiguration(plan.entry, m_configuration);
    if (!scoped)
        return std::unexpected(scoped.error());
    // Runs before every re-check of the item, right before it changes and at every folder
    // level of the unlink, so a changed home, Trash or ancestor stops the deletion.
    auto stillReviewed = [this, plan]() -> CleanResult<void> {
        // Starts out as success, and each step runs only if the one before it passed, so the first
        // failure is the one reported. The lambda owns a copy of the plan but uses this service
        // through its pointer, so the service must outlive the removal.
        std::expected<void, AnalyzeError> checked;
        if (m_fixtureBeforePermanentValidation)
            checked = m_fixtureBeforePermanentValidation();
        if (checked)
            checked = AnalyzePermanentTrash::validateNamespace(plan, m_configuration);
        if (checked)
            checked = validate(plan.entry);
        if (!checked)
            return std::unexpected(CleanEngineError::invalidPlan(checked.error().message()));
        return {};
    };
    const CleanRemovalService removal(std::move(*scoped), {}, std::move(stillReviewed));
    auto cleanPlan = AnalyzePermanentTrash::removalPlan(plan);
    if (!cleanPlan) {
        // Keeps a cancellation a receipt here as well, like the one from the removal below.
        if (cleanPlan.error().kind == AnalyzeError::Kind::cancelled)
            return cancelledReceipt(plan.entry.url);
        return std::unexpected(cleanPlan.error());
    }
    auto removed = removal.remove(*cleanPlan, {}, stop);
    if (!removed) {
        // A cancellation can arrive as an error, handled here, or as a flag on a result, which is
        // copied into the receipt further down.
        if (removed.error().isCancellation())
            return cancelledReceipt(plan.entry.url);
        return std::unexpected(AnalyzeError::refused(removed.error().message()));
    }

    AnalyzeTrashReceipt receipt;
    receipt.source = plan.entry.url;
    receipt.cancelled = removed->cancelled;
    receipt.permanentItems = removed->items;
    for (const CleanRemovalItemResult &item : removed->items) {
        // The builtin stores the wrapped sum on overflow, so the total is set to the maximum
        // instead: INT64_MAX plus 1 stays INT64_MAX rather than turning negative.
        if (__builtin_add_overflow(receipt.estimatedUnlinkedBytes, item.estimatedRemovedBytes,
                &receipt.estimatedUnlinkedBytes))
            receipt.estimatedUnlinkedBytes = INT64_MAX;
    }
    if (removed->items.empty()) {
        receipt.status = AnalyzeTrashReceipt::Status::kept;
        receipt.message = removed->cancelled ? "Permanent deletion cancelled before removal." : "No item was removed.";
        return receipt;
    }
    // removalPlan() puts exactly one item in the plan, so the first result decides the status and
    // message.
    const CleanRemovalItemResult &first = removed->items.front();
    receipt.message = first.message;
    switch (first.status) {
    case CleanRemovalStatus::removed:
        receipt.status = AnalyzeTrashReceipt::Status::deleted;
        // The listing goes only after the item is gone; in the other cases the item may still be
        // there and needs it to be restored.
        forgetListing(plan.entry.url);
        break;
    case CleanRemovalStatus::skipped:
        receipt.status = AnalyzeTrashReceipt::Status::kept;
        break;
    // Any status other than removed or skipped counts as a failure, including ones added later.
    default:
        receipt.status = AnalyzeTrashReceipt::Status::failed;
        break;
    }
    return receipt;
}

} // namespace quarnvel
