#pragma once

#include "analyze/engine/AnalyzeLocation.h"
#include "analyze/engine/AnalyzeScanConfiguration.h"

#include <string>
#include <vector>

namespace quarnvel {

struct AnalyzeBreadcrumb {
    std::string id; // the crumb's path, or "whole-disk"
    std::string title;
    AnalyzeLocation location;

    bool operator==(const AnalyzeBreadcrumb &) const = default;
};

// Where the Analyze page is, and the configuration whose roots shape its path bar.
struct AnalyzeNavigation {
    static constexpr std::size_t historyLimit = 100;

    AnalyzeLocation location = AnalyzeLocation::wholeDisk();
    std::vector<AnalyzeLocation> history; // oldest first
    std::vector<AnalyzeLocation> future;
    AnalyzeScanConfiguration configuration;

    // Moves to a location; the current one is kept in the history (newest 100).
    void open(const AnalyzeLocation &destination);
    // From the whole disk (none on an external volume) through each folder of the location.
    [[nodiscard]] std::vector<AnalyzeBreadcrumb> breadcrumbs() const;
};

} // namespace quarnvel
