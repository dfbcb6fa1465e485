#pragma once

#include "apps/updates/check/AppsFormulaUpdate.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "apps/updates/check/AppsUpdateEnums.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One reviewed application update, made from its entry.
struct AppsUpdatePlan {
    Uuid id = Uuid::random();
    AppsUpdateEntry entry;
    std::string metadataDigest; // confirmed against the bundle when planned
    Date createdAt {};

    bool operator==(const AppsUpdatePlan &) const = default;
};

// How one started update ended.
struct AppsUpdateExecutionResult {
    AppsUpdateExecutionStatus status = AppsUpdateExecutionStatus::failed;
    std::string message;

    bool operator==(const AppsUpdateExecutionResult &) const = default;
};

// What the user is asked to confirm.
struct AppsUpdateReview {
    Uuid id = Uuid::random();
    std::vector<AppsUpdatePlan> plans;
    std::vector<AppsFormulaUpdate> formulas;

    bool operator==(const AppsUpdateReview &) const = default;
};

// The outcome of one confirmed item.
struct AppsUpdateReceipt {
    Uuid id = Uuid::random();
    std::optional<std::string> itemID; // an entry's id, or a formula's id
    std::string name;
    AppsUpdateExecutionResult result;

    bool operator==(const AppsUpdateReceipt &) const = default;
};

} // namespace quarnvel
