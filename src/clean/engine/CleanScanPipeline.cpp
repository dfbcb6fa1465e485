/*
 * Scans the home folder and then, where a system configuration exists and the system side is
 * available, System Data, and merges both into one result. An error or a stop in either half
 * returns an error and no partial result. The last progress report of the home scan is kept,
 * because the reports of the second half repeat its entry count.
 */
#include "clean/engine/CleanScanPipeline.h"

#include "clean/engine/CleanPipelineDomain.h"

#include <mutex>

namespace quarnvel {

namespace {

constexpr const char *systemDataPath = "System Data";

// The newest report of the home-folder scan, read once it has finished.
struct ProgressState {
    std::mutex lock;
    std::optional<CleanScanProgress> latest;
};

// Blocks only items that could have been removed; the others keep their own verdict and reasons.
// The sizes stay, so the space is still shown before unlocking.
CleanSystemScanResult blockedForAuthorization(CleanSystemScanResult result)
{
    for (CleanItem &item : result.items) {
        if (!item.allowsRemoval)
            continue;
        item.safety = CleanSafety::blocked;
        item.reasons.emplace_back("Unlock System Data to select this.");
        item.allowsRemoval = false;
        item.emptyInPlace = false;
    }
    result.requiresAuthorization = true;
    return result;
}

} // namespace

// The system configuration is derived from m_configuration.home, so m_configuration must stay
// declared before it; the parameter itself has been moved from by then.
CleanScanPipeline::CleanScanPipeline(CleanScanConfiguration configuration,
    std::optional<CleanSystemConfiguration> requested, CleanSystemServices::Transport transport,
    CleanSystemServices system)
    : m_configuration(std::move(configuration))
    , m_systemConfiguration(CleanPipelineDomain::systemConfiguration(m_configuration.home, requested))
    , m_transport(std::move(transport))
    , m_system(std::move(system))
{
}

CleanPipelineResult<CleanScanResult> CleanScanPipeline::scan(
    const CleanScanner::Progress &progress, std::stop_token stop) const
{
    ProgressState state;
    const CleanScanner::Progress forward = [&](const CleanScanProgress &report) {
        {
            // The lock covers only the copy and is released before the caller's callback runs, so
            // a slow callback does not hold up other threads here.
            const std::lock_guard guard(state.lock);
            state.latest = report;
        }
        if (progress)
            progress(report);
    };
    auto home = CleanScanner(m_configuration).scan(forward, stop);
    if (!home)
        return std::unexpected(home.error());
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());
    // Without a system side, the home result is complete as it is and goes out unmerged.
    if (!m_systemConfiguration || !m_system.available)
        return std::move(*home);

    std::int64_t visited = 0;
    {
        const std::lock_guard guard(state.lock);
        visited = state.latest ? state.latest->visitedEntries : 0;
    }
    const auto report = [&](std::int64_t bytes, std::size_t items) {
        if (progress)
            progress({CleanCategory::systemData, systemDataPath, visited, bytes, static_cast<std::int64_t>(items)});
    };
    report(home->displayBytes(), home->items.size());

    // A given transport takes precedence, and the local one fills in when there is none.
    const CleanSystemServices::Transport transport
        = m_transport ? m_transport : m_system.localTransport(*m_systemConfiguration);
    auto system = m_system.scan(*m_systemConfiguration, transport, stop);
    if (!system)
        return std::unexpected(system.error());
    // Asks the given transport, not the local substitute. With none given the cast yields null,
    // and nothing is blocked for authorization.
    auto *authorization = dynamic_cast<CleanSystemAuthorizationReporting *>(m_transport.get());
    if (authorization && !authorization->administratorAvailable())
        *system = blockedForAuthorization(std::move(*system));
    if (stop.stop_requested())
        return std::unexpected(CleanEngineError::cancelled());

    CleanScanResult merged;
    merged.id = home->id;
    merged.home = home->home;
    merged.scannedAt = std::chrono::system_clock::now();
    merged.items = std::move(home->items);
    // Copied rather than moved, because the system result is kept whole in systemScan below with
    // its own items and issues.
    merged.items.insert(merged.items.end(), system->items.begin(), system->items.end());
    // Checked over both halves together, since each was built without knowledge of the other.
    if (auto unique = CleanPipelineDomain::uniqueItems(merged.items); !unique)
        return std::unexpected(unique.error());
    merged.issues = std::move(home->issues);
    merged.issues.insert(merged.issues.end(), system->issues.begin(), system->issues.end());
    merged.catalogNote = home->catalogNote + " System Data sizes include files that aren't cleaned.";
    merged.systemScan = std::move(*system);
    report(merged.displayBytes(), merged.items.size());
    return merged;
}

} // namespace quarnvel
