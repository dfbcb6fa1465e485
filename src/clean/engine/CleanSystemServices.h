#pragma once

#include "clean/engine/CleanRemovalResult.h"
#include "clean/engine/CleanSystemConfiguration.h"
#include "clean/engine/CleanSystemError.h"
#include "clean/engine/CleanSystemRemovalPlan.h"
#include "clean/engine/CleanSystemScanResult.h"
#include "clean/engine/CleanSystemTransport.h"

#include <expected>
#include <functional>
#include <memory>
#include <set>
#include <stop_token>
#include <string>

namespace quarnvel {

// The System Data side of a Clean scan and removal as the System-files feature provides
// it: its scanner, its removal service and its unprivileged transport. The pipelines
// only hand each call its configuration and transport.
struct CleanSystemServices {
    template <typename T> using Result = std::expected<T, CleanSystemError>;
    using Transport = std::shared_ptr<CleanSystemPrivilegedTransport>;
    using Progress = std::function<void(const CleanRemovalItemResult &)>;

    std::function<Result<CleanSystemScanResult>(const CleanSystemConfiguration &, const Transport &, std::stop_token)>
        scan;
    std::function<Result<CleanSystemRemovalPlan>(const CleanSystemConfiguration &, const Transport &,
        const CleanSystemScanResult &, const std::set<std::string> &)>
        makePlan;
    std::function<Result<void>(
        const CleanSystemConfiguration &, const Transport &, const CleanSystemRemovalPlan &, std::stop_token)>
        preflight;
    // Streams one receipt per entry handled; a failure of one entry is that entry's receipt.
    std::function<Result<CleanRemovalResult>(const CleanSystemConfiguration &, const Transport &,
        const CleanSystemRemovalPlan &, const Progress &, std::stop_token)>
        remove;
    // The unprivileged transport used when a pipeline is given none.
    std::function<Transport(const CleanSystemConfiguration &)> localTransport;
    // Whether a System-files feature stands behind these calls; without one a scan has no
    // System Data side at all (no progress step, no note).
    bool available = true;

    // Until the System-files feature exists: no System Data source is known, so a scan
    // finds nothing and asks no transport; a System Data plan, check or removal is refused
    // as unavailable.
    [[nodiscard]] static CleanSystemServices unavailable();
};

} // namespace quarnvel
