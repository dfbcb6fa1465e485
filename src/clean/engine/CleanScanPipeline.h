#pragma once

#include "clean/engine/CleanPipelineError.h"
#include "clean/engine/CleanScanner.h"
#include "clean/engine/CleanSystemServices.h"

#include <optional>
#include <stop_token>

namespace quarnvel {

// One Clean scan: the home folder, then System Data where this account and home allow
// it, merged into one reviewed result.
class CleanScanPipeline {
public:
    CleanScanPipeline(CleanScanConfiguration configuration, std::optional<CleanSystemConfiguration> requested,
        CleanSystemServices::Transport transport, CleanSystemServices system = CleanSystemServices::unavailable());

    [[nodiscard]] const std::optional<CleanSystemConfiguration> &systemConfiguration() const
    {
        return m_systemConfiguration;
    }

    // Blocks; progress may be called from any thread.
    [[nodiscard]] CleanPipelineResult<CleanScanResult> scan(
        const CleanScanner::Progress &progress = {}, std::stop_token stop = {}) const;

private:
    CleanScanConfiguration m_configuration;
    std::optional<CleanSystemConfiguration> m_systemConfiguration;
    CleanSystemServices::Transport m_transport;
    CleanSystemServices m_system;
};

} // namespace quarnvel
