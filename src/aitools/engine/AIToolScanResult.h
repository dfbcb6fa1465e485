#pragma once

#include "aitools/engine/AIToolItem.h"
#include "aitools/engine/AIToolRetention.h"
#include "foundation/ScanIssue.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// The newest step of a running scan.
struct AIToolProgress {
    std::string phase; // the phrase of the kind being inspected
    std::string path; // the candidate's absolute path
    std::int64_t inspected = 0;

    bool operator==(const AIToolProgress &) const = default;
};

// The tools running for this account; any issue means the inventory is incomplete and every
// item of the scan is held.
struct AIToolActivity {
    std::set<AIToolID> activeTools;
    std::vector<std::string> issues;

    bool operator==(const AIToolActivity &) const = default;
};

// One completed scan.
struct AIToolScanResult {
    Uuid id;
    std::string namespaceIdentity; // of the configuration that scanned
    AIToolRetention retention;
    std::vector<AIToolFootprint> tools;
    std::vector<AIToolItem> items; // held ones included, in result order
    std::vector<ScanIssue> issues; // in the order met
    Date scannedAt {};

    bool operator==(const AIToolScanResult &) const = default;
};

} // namespace quarnvel
