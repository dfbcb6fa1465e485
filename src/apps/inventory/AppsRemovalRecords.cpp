#include "apps/inventory/AppsRemovalRecords.h"

#include "apps/inventory/AppsLocalTrashTransport.h"
#include "foundation/ActivityLog.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/RecoveryRecorder.h"
#include "foundation/SupportFolder.h"

#include <limits>

namespace quarnvel {

AppsRemovalRecords AppsRemovalRecords::forLayout(const HomeLayout &layout, const AppsConfiguration &configuration)
{
    return {SupportFolder::recoveryJournal(layout),
        RecoveryJournal::trash(AppsLocalTrashTransport::trashLocation(configuration)),
        SupportFolder::activityLog(layout)};
}

AppsResult<AppsRemovalResult> AppsRemovalRecords::remove(AppsRemoval &removal, const AppsRemovalPlan &plan,
    Clock clock, std::stop_token stop, const AppsRemoval::ReceiptHandler &progress) const
{
    RecoveryRecorder recovery("Apps", recoveryJournal, trash, clock, activityLog);
    const std::vector<std::optional<std::string>> paths = removal.plannedTrashPaths(plan, stop);
    std::vector<RecoveryMove> planned;
    AppsTrashRecording recording;
    for (std::size_t i = 0; i < plan.entries.size() && i < paths.size(); ++i) {
        const AppsRemovalEntry &entry = plan.entries[i];
        if (entry.installerStep || !paths[i])
            continue;
        planned.push_back({entry.url, *paths[i], entry.estimatedBytes});
        recording.planned.emplace(entry.id, *paths[i]);
    }
    if (auto written = recovery.plan(planned); !written)
        return std::unexpected(AppsError::refused(written.error()));
    // Another program may take a planned name meanwhile: the name taken instead is told first.
    recording.announce = [&](const AppsRemovalEntry &entry, const std::string &trashed) {
        return recovery.announce({entry.url, trashed, entry.estimatedBytes});
    };
    // An object kept in the Trash after a failed check is listed too, so Recover can put it
    // back; not being the reviewed one for sure, it has no size.
    const auto record = [&](const AppsTrashReceipt &receipt) {
        if (progress)
            progress(receipt);
        if (!receipt.destination)
            return;
        if (receipt.status == AppsTrashStatus::trashed)
            recovery.add({receipt.source, *receipt.destination, receipt.estimatedBytesMoved});
        else
            recovery.add({receipt.source, *receipt.destination, std::nullopt});
    };
    auto result = removal.remove(plan, record, std::move(stop), recording);
    if (!result)
        return result; // what moved is counted from the record, once it is settled
    // What went to the Trash, and apart from it what the installers removed for good.
    const auto book = [&](AppsTrashStatus status, bool permanent) {
        ActivityPart part;
        for (const AppsTrashReceipt &receipt : result->receipts) {
            if (receipt.status != status || receipt.destination.has_value() == permanent)
                continue;
            ++part.items;
            if (__builtin_add_overflow(part.bytes, receipt.estimatedBytesMoved, &part.bytes))
                part.bytes = std::numeric_limits<std::int64_t>::max();
        }
        return part;
    };
    recovery.count(book(AppsTrashStatus::trashed, false));
    if (const ActivityPart uninstalled = book(AppsTrashStatus::uninstalled, true); uninstalled.items > 0)
        ActivityLog::append("Apps", uninstalled.items, uninstalled.bytes, true, clock(), activityLog);
    recovery.finish();
    result->notInRecover = recovery.notInRecover();
    return result;
}

} // namespace quarnvel
