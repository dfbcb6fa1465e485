#include "analyze/engine/AnalyzeWalk.h"

#include <algorithm>

namespace quarnvel {

AnalyzeWalk::Result<void> AnalyzeWalk::measureVolumesBelow(
    const FileUrl &url, std::int64_t depth, AnalyzeByteAccounting &accounting, std::size_t issuesFrom)
{
    const std::vector<FileUrl> volumes = m_configuration.localVolumesBelow(url.path);
    if (volumes.empty())
        return {};
    // Only a volume whose top the walk met as a nested file system is mounted there; any other
    // is a plain folder the walk counted already, or one it never reached.
    settleDeferredChecks();
    const auto met = [&](const AnalyzeScanIssue &issue) {
        return issue.kind == AnalyzeIssueKind::nestedVolume
            && std::ranges::find(volumes, issue.path, &FileUrl::path) != volumes.end();
    };
    const auto from = static_cast<std::ptrdiff_t>(std::min(issuesFrom, m_issues.size()));
    std::vector<FileUrl> mounted;
    for (auto issue = m_issues.begin() + from; issue != m_issues.end(); ++issue) {
        if (met(*issue))
            mounted.push_back(FileUrl::directory(issue->path));
    }
    m_issues.erase(std::remove_if(m_issues.begin() + from, m_issues.end(), met), m_issues.end());
    const std::size_t below = pathComponents(url.path).size();
    for (const FileUrl &volume : mounted) {
        const auto levels = static_cast<std::int64_t>(pathComponents(volume.path).size() - below);
        if (auto measured = measure(volume, -1, &accounting, depth + levels, std::nullopt); !measured)
            return std::unexpected(measured.error());
    }
    return {};
}

} // namespace quarnvel
