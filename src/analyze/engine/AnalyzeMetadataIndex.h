#pragma once

#include "analyze/engine/AnalyzeModel.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"
#include "foundation/ChildProcessRunning.h"
#include "foundation/CommandAllowList.h"

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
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

// The sizes a metadata index reports for one file; each absent or a positive number.
struct AnalyzeMetadataSize {
    std::optional<std::int64_t> physical;
    std::optional<std::int64_t> logical;
    bool operator==(const AnalyzeMetadataSize &) const = default;
};
using AnalyzeMetadataSizeReader = std::function<AnalyzeMetadataSize(const FileUrl &)>;

// Asks the system's metadata index for the files of at least 100,000,000 bytes under each
// scope and trusts none of the answers: every path is checked for shape and scope, opened
// without following links and identified before and after its sizes are read. Linux has no
// such index: its query tool is absent, the runner refuses the query, and the walk alone then
// finds the largest files.
class AnalyzeMetadataIndex final : public AnalyzeMetadataIndexProviding {
public:
    AnalyzeMetadataIndex(
        std::shared_ptr<const ChildProcessRunning> runner, AnalyzeMetadataSizeReader sizeReader = &readSize);
    // The shared runner, with this index's allow rule registered.
    [[nodiscard]] static std::shared_ptr<AnalyzeMetadataIndex> production();

    [[nodiscard]] std::expected<AnalyzeMetadataIndexResult, AnalyzeError> files(const AnalyzeLocation &location,
        const AnalyzeScanConfiguration &configuration, int limit, std::stop_token stop) const override;

    // No metadata item exists for any file here, so both sizes are absent.
    [[nodiscard]] static AnalyzeMetadataSize readSize(const FileUrl &url);
    // Every sentence an issue of the index can give, before the screen's edge.
    [[nodiscard]] static std::span<const std::string_view> issueTexts();

private:
    struct Verified {
        std::vector<AnalyzeEntry> accepted;
        std::int64_t rejected = 0;
        std::vector<AnalyzeScanIssue> issues;
    };
    [[nodiscard]] std::expected<Verified, AnalyzeError> verify(const std::vector<std::string> &paths,
        const FileUrl &scope, const AnalyzeScanConfiguration &configuration, const std::function<bool()> &budgetSpent,
        std::stop_token stop) const;

    std::shared_ptr<const ChildProcessRunning> m_runner;
    AnalyzeMetadataSizeReader m_sizeReader;
};

// The allow rule for the index's command: exactly the size query over one scope inside the
// account's home, shared, applications or library folder, never as root.
namespace AnalyzeMetadataCommandPolicy {
// The rule against a given configuration.
[[nodiscard]] bool recognizesQuery(const ChildCommand &command, const AnalyzeScanConfiguration &configuration);
// The rule as the runner applies it: a fresh production configuration, and a query tool that
// exists here.
[[nodiscard]] bool recognizes(const ChildCommand &command);
void registerRule(CommandAllowList &allowList);
} // namespace AnalyzeMetadataCommandPolicy

} // namespace quarnvel
