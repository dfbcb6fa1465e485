#pragma once

#include "apps/inventory/AppsEnums.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/inventory/AppsSizeMeasurement.h"
#include "foundation/Uuid.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// One related-data item of an application.
struct AppsAssociatedItem {
    std::string id; // standardized path
    std::string url;
    std::string displayName; // last path component
    AppsAssociatedKind kind = AppsAssociatedKind::appSupport;
    AppsSizeMeasurement size;
    AppsAssociationConfidence confidence = AppsAssociationConfidence::strong;
    std::string evidence;
    std::optional<AppsDataProtection> protection;
    std::set<std::string> ownerAppIDs;
    std::string ownerBundleID;
    bool defaultSelected = false;
    bool allowsRemoval = false;
    std::vector<std::string> reasons; // why it is not selectable or not preselected
    AppsSnapshot snapshot;
    std::optional<std::string> contentSHA256; // single files only

    bool operator==(const AppsAssociatedItem &) const = default;
};

// The related data found for one application.
struct AppsAssociatedResult {
    Uuid id = Uuid::random();
    std::string appID;
    Uuid inventoryID;
    std::vector<AppsAssociatedItem> items;
    std::vector<AppsIssue> issues;
    bool isComplete = false;
    std::vector<std::string> coverageNotes;
};

} // namespace quarnvel
