#pragma once

#include "clean/engine/CleanItem.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanSystemScanResult.h"
#include "foundation/Uuid.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The outcome of one scan: home-folder items before System Data items.
struct CleanScanResult {
    Uuid id;
    std::chrono::system_clock::time_point scannedAt;
    std::string home;
    std::vector<CleanItem> items;
    std::vector<CleanScanIssue> issues;
    std::string catalogNote;
    std::optional<CleanSystemScanResult> systemScan;

    [[nodiscard]] std::int64_t displayBytes() const { return quarnvel::displayBytes(items); }
};

} // namespace quarnvel
