/*
 * Binds the scan, plan, preflight and removal code to one table of callables. They capture nothing
 * and build a short-lived scanner or removal service per call, so a later step knows of an earlier
 * one only what the caller hands back: the scan result goes into the plan, and the plan into
 * preflight and removal.
 */
#include "clean/system/CleanSystemFeature.h"

#include "clean/system/CleanSystemLocalTransport.h"
#include "clean/system/CleanSystemRemovalService.h"
#include "clean/system/CleanSystemScanner.h"

#include <unicode/uloc.h>

namespace quarnvel {

CleanSystemServices cleanSystemServices()
{
    using Configuration = CleanSystemConfiguration;
    using Transport = CleanSystemServices::Transport;
    CleanSystemServices services;
    services.scan = [](const Configuration &configuration, const Transport &transport, std::stop_token stop) {
        // The locale is ICU's default at the moment of the scan, not at the moment the table was
        // filled.
        return CleanSystemScanner(configuration, transport, uloc_getDefault()).scan(std::move(stop));
    };
    services.makePlan = [](const Configuration &configuration, const Transport &transport,
                            const CleanSystemScanResult &scan, const std::set<std::string> &selectedIDs) {
        return CleanSystemRemovalService(configuration, transport).makePlan(scan, selectedIDs);
    };
    services.preflight = [](const Configuration &configuration, const Transport &transport,
                             const CleanSystemRemovalPlan &plan, std::stop_token stop) {
        return CleanSystemRemovalService(configuration, transport).preflight(plan, std::move(stop));
    };
    services.remove
        = [](const Configuration &configuration, const Transport &transport, const CleanSystemRemovalPlan &plan,
              const CleanSystemServices::Progress &progress, std::stop_token stop) {
              return CleanSystemRemovalService(configuration, transport).remove(plan, progress, std::move(stop));
          };
    services.localTransport
        = [](const Configuration &configuration) { return std::make_shared<CleanSystemLocalTransport>(configuration); };
    return services;
}

} // namespace quarnvel
