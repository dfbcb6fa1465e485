#pragma once

#include "analyze/controller/AnalyzeController.h"
#include "foundation/LatestValue.h"

namespace quarnvel {

// A folder's total as its view shows it: the saturating sum of its entries, a lower bound
// when the walk was cut short or an entry is one.
[[nodiscard]] std::int64_t totalOf(const std::vector<AnalyzeEntry> &entries);
[[nodiscard]] bool isLowerBound(
    const std::vector<AnalyzeEntry> &entries, const std::optional<AnalyzeCoverage> &coverage);

// A figure a folder shows: its bytes and whether they are a lower bound.
using AnalyzeFigure = std::pair<std::int64_t, bool>;
using AnalyzeViewFigures = AnalyzeController::ViewFigures;
// A row cut short takes the total of its folder's own view where that measured more.
[[nodiscard]] std::optional<AnalyzeFigure> newerFigure(const AnalyzeEntry &row, const AnalyzeViewFigures &views);
// Every row so; true when one took a newer figure.
bool takeNewerFigures(std::vector<AnalyzeEntry> &rows, const AnalyzeViewFigures &views);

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
