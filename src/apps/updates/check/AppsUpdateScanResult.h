#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/updates/check/AppsFormulaUpdate.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <cstddef>
#include <optional>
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
    bool packageListsAreStale = false; // the Debian lists it read are older than a day

    // The same result without the entries of the applications at these paths.
    [[nodiscard]] AppsUpdateScanResult removing(const std::set<std::string> &appURLs) const;
    // The visible rows: the query (folded for case and accents) in a name, then the filter.
    [[nodiscard]] std::vector<AppsUpdateEntry> filtered(std::string_view query, AppsUpdateFilter filter) const;
    // The same rows as positions in entries, over keys prepared beforehand, so that a search
    // typed letter by letter folds and collates every name once.
    [[nodiscard]] std::vector<std::size_t> filteredPositions(
        std::string_view query, AppsUpdateFilter filter, const std::vector<AppsListKeys> &keys) const;
    // Why the check found nothing out, when no source answered: the first issue, once no
    // entry came back available or up to date and no package is listed.
    [[nodiscard]] std::optional<std::string> unreachedReason() const;
    // Each entry's folded display name, identifier and search names, and its name's collation key.
    [[nodiscard]] std::vector<AppsListKeys> listKeys() const;

    bool operator==(const AppsUpdateScanResult &) const = default;
};

} // namespace quarnvel
