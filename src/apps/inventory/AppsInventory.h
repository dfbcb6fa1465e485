#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsLinuxApplications.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Called from the discovery walk and from every inspection thread, possibly at once.
using AppsProgress = std::function<void(const AppsScanProgress &)>;

// Finds the application bundles under the configuration's roots and inspects each one.
struct AppsInventory {
    AppsConfiguration configuration;

    struct Candidate {
        std::string url;
        AppsSource source = AppsSource::applications;
        std::optional<AppsLinuxCandidate> linuxApplication; // none: a bundle
        bool operator==(const Candidate &) const = default;
    };

    struct Discovery {
        std::vector<Candidate> candidates;
        std::vector<AppsIssue> issues;
        std::vector<std::string> coverageNotes;
        bool ownerInventoryIsComplete = true;
        bool stopped = false; // the entry budget ran out
    };

    // measuring: the bundle paths to measure (none: all); sizeHints only order the inspections,
    // unhinted and then largest first. Fails with the context refusal or when cancelled.
    [[nodiscard]] AppsResult<AppsInventoryResult> scan(const std::optional<std::set<std::string>> &measuring = {},
        const std::map<std::string, std::int64_t> &sizeHints = {}, const AppsProgress &progress = {},
        std::stop_token stop = {}) const;

    // Inspections run at once: one processor is left free, but never fewer than two.
    [[nodiscard]] static unsigned inspectionWidth(unsigned processors);

    [[nodiscard]] static AppsResult<Discovery> discover(
        const AppsConfiguration &configuration, const AppsProgress &progress, std::stop_token stop);
};

} // namespace quarnvel
