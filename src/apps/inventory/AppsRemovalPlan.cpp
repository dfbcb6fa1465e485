/*
 * Reads a run's receipts to answer how many entries ended in a given status and which applications
 * are gone. The counting methods share one helper, while the third matches the receipts against a
 * list of applications. The receipts are only read, so the methods can be called in any order.
 */
#include "apps/inventory/AppsRemovalPlan.h"

#include "platform/PathText.h"

#include <algorithm>

namespace quarnvel {

namespace {

std::int64_t countOf(const std::vector<AppsTrashReceipt> &receipts, AppsTrashStatus status)
{
    return std::count_if(receipts.begin(), receipts.end(),
        [status](const AppsTrashReceipt &receipt) { return receipt.status == status; });
}

} // namespace

std::int64_t AppsRemovalResult::trashedCount() const
{
    return countOf(receipts, AppsTrashStatus::trashed);
}

std::int64_t AppsRemovalResult::uninstalledCount() const
{
    return countOf(receipts, AppsTrashStatus::uninstalled);
}

std::set<std::string> AppsRemovalResult::removedApplications(const std::vector<AppsApplication> &apps) const
{
    std::set<std::string> gone;
    std::set<std::string> packages;
    // Both sets are filled before the applications are looked at, so the order of receipts doesn't
    // matter. A failed receipt adds to neither.
    for (const AppsTrashReceipt &receipt : receipts) {
        if (receipt.status == AppsTrashStatus::trashed || receipt.status == AppsTrashStatus::missing
            || receipt.status == AppsTrashStatus::uninstalled)
            gone.insert(path::standardized(receipt.source));
        if (receipt.status == AppsTrashStatus::uninstalled)
            packages.insert(receipt.packagesRemoved.begin(), receipt.packagesRemoved.end());
    }
    std::set<std::string> removed;
    for (const AppsApplication &app : apps) {
        const std::string url = path::standardized(app.url);
        // One lost file is enough: with two program files, one trashed and one failed, the
        // application still counts as removed.
        const bool fileGone = app.origin && std::ranges::any_of(app.origin->programFiles, [&](const std::string &file) {
            return gone.contains(path::standardized(file));
        });
        const bool packageGone = app.origin && app.origin->package && packages.contains(*app.origin->package);
        if (gone.contains(url) || fileGone || packageGone)
            removed.insert(url);
    }
    return removed;
}

} // namespace quarnvel
