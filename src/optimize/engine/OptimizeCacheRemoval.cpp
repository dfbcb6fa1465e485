/*
 * Deletes whole cache folders by passing one scan configuration first to the Clean scanner and
 * then to the removal service. root() describes a single folder and run() takes a list of such
 * descriptions. The scan result feeds the plan and the plan feeds the removal, so the order is
 * fixed, and a doubtful scan ends the run before a plan exists.
 */
#include "optimize/engine/OptimizeCacheRemoval.h"

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanScanRoot.h"
#include "clean/engine/CleanScanner.h"
#include "platform/fs/NoFollowFS.h"

#include <algorithm>
#include <set>

namespace quarnvel {

CleanScanRoot OptimizeCacheRemoval::root(const std::string &url)
{
    CleanScanRoot root;
    root.url = url;
    root.category = CleanCategory::appCachesAndLogs;
    root.safety = CleanSafety::review;
    root.allowsRemoval = true;
    root.enumerateChildren = false; // the folder is one item
    root.ownerPolicy = CleanOwnerPolicy::inferFromPath;
    root.linkPolicy = CleanLinkPolicy::reject;
    return root;
}

CleanResult<OptimizeCacheRemoval> OptimizeCacheRemoval::run(
    const std::string &home, std::vector<CleanScanRoot> roots, std::stop_token stop)
{
    CleanScanConfiguration scan;
    scan.home = NoFollowFS::canonicalHome(home);
    scan.roots = std::move(roots);
    scan.maximumEntries = 300'000;
    scan.includesSimulatorCatalog = false;
    scan.maximumTotalEntries = 2'400'000;
    scan.includesEmptyCandidates = true;
    scan.includesSupplementalCatalog = false;
    scan.cacheRemovalMode = CacheRemovalMode::permanent; // deleted, not moved to the Trash
    auto scanned = CleanScanner(scan).scan({}, stop);
    if (!scanned)
        return std::unexpected(scanned.error());
    // One issue, or one item that may not go, holds back the whole batch: with five folders and
    // one refused, none is deleted. The other fields keep their defaults here, complete = true
    // among them, so checked has to be read first.
    if (!scanned->issues.empty()
        || std::ranges::any_of(scanned->items, [](const CleanItem &item) { return !item.allowsRemoval; }))
        return OptimizeCacheRemoval {.checked = false};
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());

    const CleanRemovalService removal(scan, [] { return std::set<std::string> {}; });
    std::set<std::string> all;
    for (const CleanItem &item : scanned->items)
        all.insert(item.id);
    auto plan = removal.makePlan(*scanned, all);
    if (!plan)
        return std::unexpected(plan.error());
    auto removed = removal.remove(*plan, {}, stop);
    if (!removed)
        return std::unexpected(removed.error());
    // all_of is true for an empty list, so complete with a count of 0 means there was nothing to
    // remove.
    return OptimizeCacheRemoval {.removedCount = removed->removedCount(),
        .cancelled = removed->cancelled,
        .complete = std::ranges::all_of(removed->items,
            [](const CleanRemovalItemResult &item) { return item.status == CleanRemovalStatus::removed; })};
}

} // namespace quarnvel
