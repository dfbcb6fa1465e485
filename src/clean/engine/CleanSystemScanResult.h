#pragma once

#include "clean/engine/CleanItem.h"
#include "clean/engine/CleanScanIssue.h"
#include "foundation/Uuid.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quarnvel {

struct CleanSystemSnapshot; // defined with the System-files feature

// The System Data part of a scan.
struct CleanSystemScanResult {
    Uuid id;
    std::vector<CleanItem> items;
    std::vector<CleanScanIssue> issues;
    // Item identity to the source snapshot behind it; snapshots are immutable once taken.
    std::map<std::string, std::shared_ptr<const CleanSystemSnapshot>> snapshotsByItemID;
    bool requiresAuthorization = false; // removable items were blocked: no administrator helper
};

} // namespace quarnvel
