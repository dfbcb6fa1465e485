#pragma once

#include "apps/updates/check/AppsUpdatePlan.h"

#include <set>
#include <string>

namespace quarnvel {

// The confirmation sheet's texts for a pending update review: where each update finishes
// (installed here, the store, the developer's page or the app's own updater).
struct UpdateReviewCopy {
    std::string title;
    std::string message;
    std::string actionTitle;

    UpdateReviewCopy(const AppsUpdateReview &review, const std::set<std::string> &duplicatedBundleIDs);
};

} // namespace quarnvel
