#pragma once

#include "analyze/engine/AnalyzeModel.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

struct AnalyzeMetadataIndexResult {
    std::vector<AnalyzeEntry> entries;
    std::vector<AnalyzeScanIssue> issues;
    AnalyzeMetadataIndexCoverage coverage;
};

// A size index that proposes large files before the walk measures the location.
class AnalyzeMetadataIndexProviding {
public:
    virtual ~AnalyzeMetadataIndexProviding() = default;
    // Fails only when cancelled or when the folder of the location is refused.
    [[nodiscard]] virtual std::expected<AnalyzeMetadataIndexResult, AnalyzeError> files(const AnalyzeLocation &location,
        const AnalyzeScanConfiguration &configuration, int limit, std::stop_token stop) const = 0;
};

// The one query the command runner may run for Analyze.
struct AnalyzeMetadataCommand {
    std::string executable;
    std::vector<std::string> arguments;
    bool hasStandardInput = false;
    std::size_t outputLimit = 0;
    double timeout = 0; // seconds
};

// The metadata index. Linux has no system metadata index: its query tool is absent, so every
// scope's query is unavailable and the walk alone finds the largest files.
class AnalyzeMetadataIndex final : public AnalyzeMetadataIndexProviding {
public:
    [[nodiscard]] std::expected<AnalyzeMetadataIndexResult, AnalyzeError> files(const AnalyzeLocation &location,
        const AnalyzeScanConfiguration &configuration, int limit, std::stop_token stop) const override;
};

// The allow rule for the index's command: exactly the size query over one scope inside the
// account's home, shared, applications or library folder, never as root.
namespace AnalyzeMetadataCommandPolicy {
[[nodiscard]] bool recognizes(const AnalyzeMetadataCommand &command, const AnalyzeScanConfiguration &configuration);
[[nodiscard]] bool recognizes(const AnalyzeMetadataCommand &command);
} // namespace AnalyzeMetadataCommandPolicy

} // namespace quarnvel
