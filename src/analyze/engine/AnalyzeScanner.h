#pragma once

#include "analyze/engine/AnalyzeMetadataIndex.h"
#include "analyze/engine/AnalyzeModel.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "analyze/engine/AnalyzeWalk.h"

#include <expected>
#include <memory>
#include <stop_token>

namespace quarnvel {

// The engine's front door for the two modes of the Analyze page. Both calls run on the calling
// thread (the controller runs them as utility-priority background work) and stop when stop
// is requested.
struct AnalyzeScanner {
    AnalyzeScanConfiguration configuration;
    std::shared_ptr<const AnalyzeMetadataIndexProviding> metadataIndex;
    AnalyzeBulkBatchRead fixtureBulkBatchRead;
    AnalyzeVolumeUsageRead fixtureVolumeUsageRead;

    // A scanner of the configuration alone: the metadata index unless it is a fixture, no hooks.
    [[nodiscard]] static AnalyzeScanner forConfiguration(AnalyzeScanConfiguration configuration);

    [[nodiscard]] std::expected<AnalyzeScanResult, AnalyzeError> scan(
        const AnalyzeLocation &location, const AnalyzeProgressSink &progress, std::stop_token stop = {}) const;
    [[nodiscard]] std::expected<AnalyzeLargestFilesResult, AnalyzeError> biggestFiles(const AnalyzeLocation &location,
        int limit, const AnalyzeProgressSink &progress, std::stop_token stop = {}) const;

private:
    [[nodiscard]] std::expected<void, AnalyzeError> refuseHooks() const;
};

} // namespace quarnvel
