/*
 * Runs one AnalyzeWalk per call and turns its outcome into a result. Both modes first refuse read
 * hooks on a configuration that is not a fixture. The largest-files mode then asks the metadata
 * index, when there is one, and seeds the walk with the files it named, so both sources compete in
 * one heap. Index query and walk share a single duration budget.
 */
#include "analyze/engine/AnalyzeScanner.h"

#include "analyze/engine/AnalyzeFS.h"

#include <algorithm>

namespace quarnvel {

AnalyzeScanner AnalyzeScanner::forConfiguration(AnalyzeScanConfiguration configuration)
{
    std::shared_ptr<const AnalyzeMetadataIndexProviding> index;
    if (!configuration.isFixture())
        index = AnalyzeMetadataIndex::production();
    return {std::move(configuration), std::move(index), {}, {}};
}

std::expected<void, AnalyzeError> AnalyzeScanner::refuseHooks() const
{
    if (fixtureBulkBatchRead && !configuration.isFixture())
        return std::unexpected(AnalyzeError::refused("Bulk metadata overrides require a contained Analyze fixture."));
    if (fixtureVolumeUsageRead && !configuration.isFixture())
        return std::unexpected(AnalyzeError::refused("Volume metadata overrides require a contained Analyze fixture."));
    return {};
}

std::expected<AnalyzeScanResult, AnalyzeError> AnalyzeScanner::scan(
    const AnalyzeLocation &location, const AnalyzeProgressSink &progress, std::stop_token stop) const
{
    if (auto refused = refuseHooks(); !refused)
        return std::unexpected(refused.error());
    AnalyzeWalk walk(
        configuration, progress, 0, {}, {fixtureBulkBatchRead, fixtureVolumeUsageRead, std::nullopt}, std::move(stop));
    return walk.scan(location);
}

std::expected<AnalyzeLargestFilesResult, AnalyzeError> AnalyzeScanner::biggestFiles(
    const AnalyzeLocation &location, int limit, const AnalyzeProgressSink &progress, std::stop_token stop) const
{
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());
    if (auto refused = refuseHooks(); !refused)
        return std::unexpected(refused.error());
    const double started = configuration.clock();
    std::optional<AnalyzeMetadataIndexResult> indexed;
    if (metadataIndex) {
        auto answered = metadataIndex->files(location, configuration, limit, stop);
        // A failed index query ends the call; there is no fallback to the walk alone.
        if (!answered)
            return std::unexpected(answered.error());
        indexed = std::move(*answered);
    }
    if (stop.stop_requested())
        return std::unexpected(AnalyzeError::cancelled());

    AnalyzeScanLimits limits = configuration.limits();
    // The index query's time comes off the walk's budget: 30 seconds with 4 spent leaves 26. The
    // floor keeps a sliver of time when the query used it all.
    limits.maximumDuration = std::max(limits.maximumDuration - (configuration.clock() - started), 0.001);
    const AnalyzeScanConfiguration derived = configuration.replacingLimits(limits);
    std::vector<AnalyzeEntry> candidates;
    if (indexed) {
        // Indexed files that need a reviewed read must not enter the heap on the index's word
        // alone.
        std::copy_if(indexed->entries.begin(), indexed->entries.end(), std::back_inserter(candidates),
            [&](const AnalyzeEntry &entry) { return !derived.requiresReviewedRead(entry.url); });
    }
    // A limit below 1 is raised to 1, since 0 is how scan asks for a walk without largest files.
    AnalyzeWalk walk(derived, progress, std::clamp(limit, 1, AnalyzeLargestFileHeap::maximumLimit), candidates,
        {fixtureBulkBatchRead, fixtureVolumeUsageRead, std::nullopt}, std::move(stop));
    auto scanned = walk.scan(location);
    if (!scanned)
        return std::unexpected(scanned.error());

    AnalyzeLargestFilesResult result;
    result.id = scanned->id;
    result.location = location;
    result.entries = AnalyzeFS::sorted(walk.largestHeap().heap());
    result.issues = std::move(scanned->issues);
    result.coverage = scanned->coverage;
    result.scannedAt = scanned->scannedAt;
    // The index's coverage and issues stay apart from the walk's own.
    if (indexed) {
        result.indexCoverage = indexed->coverage;
        result.indexIssues = std::move(indexed->issues);
    }
    return result;
}

} // namespace quarnvel
