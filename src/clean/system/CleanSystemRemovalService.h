#pragma once

#include "clean/engine/CleanRemovalResult.h"
#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemRemovalPlan.h"
#include "clean/engine/CleanSystemScanResult.h"
#include "clean/engine/CleanSystemTransport.h"

#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

namespace quarnvel {

// Refuses anything that is not exactly what the user reviewed, then has the transport
// remove one whole source at a time. System Data is deleted, never moved to the Trash.
class CleanSystemRemovalService {
public:
    using Progress = std::function<void(const CleanRemovalItemResult &)>;

    CleanSystemRemovalService(
        CleanSystemConfiguration configuration, std::shared_ptr<CleanSystemPrivilegedTransport> transport);

    // Every selected identity must be a complete, removable source of the scan.
    [[nodiscard]] CleanSystemResult<CleanSystemRemovalPlan> makePlan(
        const CleanSystemScanResult &scan, const std::set<std::string> &selectedIDs) const;
    // Changes nothing: every entry still matches its catalogue and a fresh inspection.
    [[nodiscard]] CleanSystemResult<void> preflight(const CleanSystemRemovalPlan &plan, std::stop_token stop) const;
    // Fails only as preflight does; afterwards every failure is a receipt.
    [[nodiscard]] CleanSystemResult<CleanRemovalResult> remove(
        const CleanSystemRemovalPlan &plan, const Progress &progress, std::stop_token stop) const;

private:
    [[nodiscard]] CleanSystemResult<void> validate(const CleanSystemRemovalPlan::Entry &entry) const;
    [[nodiscard]] CleanSystemResult<void> matchesFresh(
        const CleanSystemRemovalPlan::Entry &entry, const std::stop_token &stop) const;

    CleanSystemConfiguration m_configuration;
    std::shared_ptr<CleanSystemPrivilegedTransport> m_transport;
};

} // namespace quarnvel
