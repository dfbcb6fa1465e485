/*
 * Removes saved-state folders that have not been modified for 30 days. It lists one folder, picks
 * the stale entries by type, extension and age, and hands them together to the cache removal,
 * whose report is then turned into an error, a failure or a count. A check-only run stops after
 * the picking.
 */
#include "foundation/FileUrl.h"
#include "optimize/engine/OptimizeCacheRemoval.h"
#include "optimize/engine/OptimizeUserFS.h"
#include "optimize/engine/OptimizeUserMaintenance.h"
#include "platform/HomePlaces.h"
#include "platform/SysError.h"

#include <algorithm>

namespace quarnvel {

namespace {

constexpr std::int64_t staleSeconds = 2'592'000; // 30 days

// Whether the modification time lies before the cutoff, nanoseconds included.
bool modifiedBefore(const RawStat &stat, std::chrono::system_clock::time_point cutoff)
{
    // Seconds and nanoseconds are added before the comparison, which is strict: a folder modified
    // exactly at the cutoff stays.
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
    const std::string folder = HomePlaces::forHome(configuration.home, configuration.xdg)
                                   .placeOrSpelled("Library/Saved Application State");
    const auto entries
        = QV_TRY(fs.entries(folder, OptimizeUserFS::Recursion::folderOnly, OptimizeUserFS::listingLimit, stop));
    std::vector<std::string> eligible;
    for (const OptimizeUserFS::Entry &entry : entries) {
        // The age is that of the folder's own entry, not of the files inside it.
        if (entry.metadata.isDirectory() && FileUrl::file(entry.url).pathExtension() == "savedState"
            && modifiedBefore(entry.metadata, cutoff))
            eligible.push_back(entry.url);
    }
    const auto n = static_cast<std::int64_t>(eligible.size());
    if (checkingOnly())
        return checkOnlyOutcome(id, n);
    if (n == 0)
        return nothingToFixOutcome(id);

    std::vector<CleanScanRoot> roots;
    std::ranges::transform(eligible, std::back_inserter(roots), OptimizeCacheRemoval::root);
    const auto removed = OptimizeCacheRemoval::run(configuration.home, std::move(roots), stop);
    if (!removed)
        return std::unexpected(OptimizeUserError::fromClean(removed.error()));
    // Tested before the count is read: an unchecked removal is reported as an error, not as an
    // outcome.
    if (!removed->checked)
        return std::unexpected(OptimizeUserError::refused(
            "Saved states contain linked, changed or inaccessible data; nothing was removed."));
    const std::int64_t count = removed->removedCount;
    // A partial removal still reports how many went: with five stale folders and two removed, the
    // outcome is failed with a count of 2.
    if (removed->cancelled || !removed->complete)
        return OptimizeTaskOutcome {id, OptimizeTaskStatus::failed,
            "Saved-state cleanup was incomplete; completed removals are not rolled back.", count};
    // Folders were eligible but none was removed, so the task does not claim completed work.
    if (count == 0)
        return nothingToFixOutcome(id);
    return OptimizeTaskOutcome {id, OptimizeTaskStatus::completed, std::nullopt, count};
}

} // namespace quarnvel
