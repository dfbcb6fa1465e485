#include "clean/engine/CleanFS.h"
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanScanner.h"
#include "foundation/FileUrl.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "optimize/engine/OptimizeUserMaintenance.h"
#include "platform/SysError.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::int64_t listingLimit = 10'000;
constexpr std::int64_t staleSeconds = 2'592'000; // 30 days

CleanScanRoot savedStateRoot(const std::string &url)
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

// Whether the modification time lies before the cutoff, nanoseconds included.
bool modifiedBefore(const RawStat &stat, std::chrono::system_clock::time_point cutoff)
{
    const auto modified
        = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::seconds(stat.modifiedSeconds) + std::chrono::nanoseconds(stat.modifiedNanoseconds)));
    return modified < cutoff;
}

} // namespace

OptimizeUserResult<OptimizeTaskOutcome> OptimizeUserMaintenance::savedState(TuneUpTask id, std::stop_token stop) const
{
    const OptimizeUserFS fs = QV_TRY(OptimizeUserFS::open(configuration.home, configuration.uid));
    const auto cutoff = environment.now() - std::chrono::seconds(staleSeconds);
    const std::string folder = configuration.home + "/Library/Saved Application State";
    const auto entries = QV_TRY(fs.entries(folder, OptimizeUserFS::Recursion::folderOnly, listingLimit, stop));
    std::vector<std::string> eligible;
    for (const OptimizeUserFS::Entry &entry : entries) {
        if (entry.metadata.isDirectory() && FileUrl::file(entry.url).pathExtension() == "savedState"
            && modifiedBefore(entry.metadata, cutoff))
            eligible.push_back(entry.url);
    }
    const auto n = static_cast<std::int64_t>(eligible.size());
    if (checkingOnly())
        return checkOnlyOutcome(id, n);
    if (n == 0)
        return nothingToFixOutcome(id);

    CleanScanConfiguration scan;
    scan.home = CleanFS::canonicalHome(configuration.home);
    std::ranges::transform(eligible, std::back_inserter(scan.roots), savedStateRoot);
    scan.maximumEntries = 300'000;
    scan.includesSimulatorCatalog = false;
    scan.maximumTotalEntries = 2'400'000;
    scan.includesEmptyCandidates = true;
    scan.includesSupplementalCatalog = false;
    scan.cacheRemovalMode = CleanCacheRemovalMode::permanent;
    auto scanned = CleanScanner(scan).scan({}, stop);
    if (!scanned)
        return std::unexpected(OptimizeUserError::fromClean(scanned.error()));
    if (!scanned->issues.empty()
        || std::ranges::any_of(scanned->items, [](const CleanItem &item) { return !item.allowsRemoval; }))
        return std::unexpected(OptimizeUserError::refused(
            "Saved states contain linked, changed or inaccessible data; nothing was removed."));
    if (stop.stop_requested())
        return std::unexpected(OptimizeUserError::cancelled());

    const CleanRemovalService removal(scan, [] { return std::set<std::string> {}; });
    std::set<std::string> all;
    for (const CleanItem &item : scanned->items)
        all.insert(item.id);
    auto plan = removal.makePlan(*scanned, all);
    if (!plan)
        return std::unexpected(OptimizeUserError::fromClean(plan.error()));
    auto removed = removal.remove(*plan, {}, stop);
    if (!removed)
        return std::unexpected(OptimizeUserError::fromClean(removed.error()));
    const std::int64_t count = removed->removedCount();
    const bool incomplete = removed->cancelled
        || std::ranges::any_of(removed->items,
            [](const CleanRemovalItemResult &item) { return item.status != CleanRemovalStatus::removed; });
    if (incomplete)
        return OptimizeTaskOutcome {id, OptimizeTaskStatus::failed,
            "Saved-state cleanup was incomplete; completed removals are not rolled back.", count};
    if (count == 0)
        return nothingToFixOutcome(id);
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::completed, std::nullopt, count};
}

} // namespace quarnvel
