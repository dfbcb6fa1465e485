#pragma once

#include "apps/inventory/AppsFileRecord.h"
#include "apps/updates/check/AppsFormulaUpdate.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// One update check of one inventory.
struct AppsUpdateScanResult {
    Uuid id = Uuid::random();
    Uuid inventoryID;
    std::vector<AppsUpdateEntry> entries; // inventory order
    std::vector<AppsFormulaUpdate> brewFormulaUpdates;
    std::vector<AppsIssue> issues;
    Date checkedAt {};
    bool isComplete = false;

    // The same result without the entries of the applications at these paths.
    [[nodiscard]] AppsUpdateScanResult removing(const std::set<std::string> &appURLs) const;
    // The visible rows: the query (folded for case and accents) in a name, then the filter.
    [[nodiscard]] std::vector<AppsUpdateEntry> filtered(std::string_view query, AppsUpdateFilter filter) const;

    bool operator==(const AppsUpdateScanResult &) const = default;
};

} // namespace quarnvel
