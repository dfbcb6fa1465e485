#pragma once

#include "clean/engine/CleanPipelineError.h"
#include "clean/engine/CleanRemovalService.h"
#include "clean/engine/CleanSystemServices.h"

#include <optional>
#include <set>
#include <stop_token>
#include <string>

namespace quarnvel {

// One plan for the reviewed home-folder and System Data items together, carried out the
// home folder first, then System Data; one receipt per item in one stream.
class CleanRemovalPipeline {
public:
    CleanRemovalPipeline(CleanScanConfiguration configuration, std::optional<CleanSystemConfiguration> requested,
        CleanSystemServices::Transport transport, CleanRemovalService::ActiveBundleIDs activeBundleIDs = {},
        CleanSystemServices system = CleanSystemServices::unavailable());

    [[nodiscard]] CleanPipelineResult<CleanRemovalPlan> makePlan(
        const CleanScanResult &result, const std::set<std::string> &selectedIDs) const;
    // Fails only before anything is changed; a System Data failure becomes receipts. record:
    // what Recover was told of the home folder's moves into the Trash, and hears of each.
    [[nodiscard]] CleanPipelineResult<CleanRemovalResult> remove(const CleanRemovalPlan &plan,
        const CleanRemovalService::Progress &progress = {}, std::stop_token stop = {},
        const CleanTrashRecord &record = {}) const;

private:
    struct Parts {
        CleanRemovalPlan home;
        std::optional<CleanSystemRemovalPlan> system;
    };

    [[nodiscard]] CleanPipelineResult<Parts> partition(const CleanRemovalPlan &plan) const;
    [[nodiscard]] CleanRemovalService homeService() const;
    [[nodiscard]] CleanSystemServices::Transport transport() const;
    [[nodiscard]] CleanPipelineResult<CleanRemovalResult> removeSystem(const CleanSystemRemovalPlan &plan,
        CleanRemovalResult result, const CleanRemovalService::Progress &progress, const std::stop_token &stop) const;

    CleanScanConfiguration m_configuration;
    std::optional<CleanSystemConfiguration> m_systemConfiguration;
    CleanSystemServices::Transport m_transport;
    CleanRemovalService::ActiveBundleIDs m_activeBundleIDs;
    CleanSystemServices m_system;
};

} // namespace quarnvel
