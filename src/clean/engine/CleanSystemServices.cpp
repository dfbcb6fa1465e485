/*
 * Builds a service table whose calls work without any transport: the scan finds nothing, and a
 * plan can only be made, checked or carried out while it is empty. The calls fit together, so a
 * Clean run that selects no System Data passes from scan to removal without an error, while one
 * that does is refused.
 */
#include "clean/engine/CleanSystemServices.h"

namespace quarnvel {

namespace {

std::unexpected<CleanSystemError> unavailableError()
{
    return std::unexpected(CleanSystemError {CleanSystemError::Kind::unavailable, "System Data is unavailable."});
}

} // namespace

CleanSystemServices CleanSystemServices::unavailable()
{
    CleanSystemServices services;
    services.available = false;
    services.scan = [](const CleanSystemConfiguration &, const Transport &,
                        std::stop_token stop) -> Result<CleanSystemScanResult> {
        if (stop.stop_requested())
            return std::unexpected(CleanSystemError::cancelled());
        CleanSystemScanResult result;
        result.id = Uuid::random();
        return result;
    };
    services.makePlan = [](const CleanSystemConfiguration &, const Transport &, const CleanSystemScanResult &scan,
                            const std::set<std::string> &selected) -> Result<CleanSystemRemovalPlan> {
        // The scan above returns no items, so a selected identity cannot belong to it and is
        // refused, not dropped.
        if (!selected.empty())
            return std::unexpected(CleanSystemError {
                CleanSystemError::Kind::refused, "Selection is not a complete eligible system source."});
        return CleanSystemRemovalPlan {Uuid::random(), scan.id, {}};
    };
    services.preflight = [](const CleanSystemConfiguration &, const Transport &, const CleanSystemRemovalPlan &plan,
                             std::stop_token) -> Result<void> {
        if (!plan.entries.empty())
            return unavailableError();
        return {};
    };
    services.remove = [](const CleanSystemConfiguration &, const Transport &, const CleanSystemRemovalPlan &plan,
                          const Progress &, std::stop_token stop) -> Result<CleanRemovalResult> {
        if (!plan.entries.empty())
            return unavailableError();
        // A stop is reported inside the result here, while the scan turns it into an error.
        return CleanRemovalResult {{}, stop.stop_requested()};
    };
    services.localTransport = [](const CleanSystemConfiguration &) { return Transport(); };
    return services;
}

} // namespace quarnvel
