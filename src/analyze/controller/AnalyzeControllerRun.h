#pragma once

#include "analyze/controller/AnalyzeController.h"
#include "foundation/LatestValue.h"

namespace quarnvel {

// A folder's total as its view shows it: the saturating sum of its entries, a lower bound
// when the walk was cut short or an entry is one.
[[nodiscard]] std::int64_t totalOf(const std::vector<AnalyzeEntry> &entries);
[[nodiscard]] bool isLowerBound(
    const std::vector<AnalyzeEntry> &entries, const std::optional<AnalyzeCoverage> &coverage);

// One scan run, shared by its steps: what it captured when it started, its progress mailbox
// (gone once the run has ended) and the state of its progress consumer.
struct AnalyzeController::Run {
    Uuid generation;
    AnalyzeLocation location;
    Mode mode = Mode::currentFolder;
    bool automatic = false;
    std::optional<AnalyzeScanLimits> extendedLimits;
    CacheKey key;
    Snapshot snapshot;
    AnalyzeScanConfiguration configuration;
    std::shared_ptr<LatestValue<AnalyzeScanProgress>> mailbox = std::make_shared<LatestValue<AnalyzeScanProgress>>();
    std::optional<AnalyzeScanResult> savedFolder {};
    std::optional<AnalyzeLargestFilesResult> savedLargest {};

    bool consumerEnded = false;
    bool computing = false; // a provisional result is being built
    bool firstProvisional = true;
    std::size_t lastPartial = 0;
    std::size_t lastPending = 0;
};

} // namespace quarnvel
