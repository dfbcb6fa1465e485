#pragma once

#include "analyze/controller/AnalyzeController.h"

#include <QPromise>

namespace quarnvel {

// A folder's total as its view shows it: the saturating sum of its entries, a lower bound
// when the walk was cut short or an entry is one.
[[nodiscard]] std::int64_t totalOf(const std::vector<AnalyzeEntry> &entries);
[[nodiscard]] bool isLowerBound(
    const std::vector<AnalyzeEntry> &entries, const std::optional<AnalyzeCoverage> &coverage);

// One scan run, shared by its continuations: what it captured when it started, its stop
// request, its progress mailbox and the state of its progress consumer.
struct AnalyzeController::Run {
    Uuid generation;
    Uuid token;
    AppOperationCoordinator *operations = nullptr;
    AnalyzeLocation location;
    Mode mode = Mode::currentFolder;
    bool automatic = false;
    std::optional<AnalyzeScanLimits> extendedLimits;
    CacheKey key;
    Snapshot snapshot;
    AnalyzeScanConfiguration configuration;
    std::stop_source stop {};
    std::shared_ptr<LatestValue<AnalyzeScanProgress>> mailbox = std::make_shared<LatestValue<AnalyzeScanProgress>>();
    std::optional<AnalyzeScanResult> savedFolder {};
    std::optional<AnalyzeLargestFilesResult> savedLargest {};

    bool released = false;
    bool consumerEnded = false;
    bool computing = false; // a provisional result is being built
    bool firstProvisional = true;
    std::size_t lastPartial = 0;
    std::size_t lastPending = 0;

    std::shared_ptr<QPromise<void>> ended = std::make_shared<QPromise<void>>();
    QFuture<void> done {}; // finishes once the run has given its admission back

    // Ends the progress stream and gives the admission back; exactly once per run.
    void release();
};

} // namespace quarnvel
