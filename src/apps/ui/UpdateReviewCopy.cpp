/*
 * Words the confirmation for a pending review, filling all three strings in the constructor. A
 * single app that can't be updated here gets text for the place where its update finishes and
 * returns early; everything else gets the general wording below.
 */
#include "apps/ui/UpdateReviewCopy.h"

#include "apps/ui/AppsUpdateTexts.h"

#include <algorithm>

namespace quarnvel {

namespace {

const char *installSentence = "Quit the apps first. Quarnvel checks each download before installing it.";
// The leading space matters: this is appended directly to the sentence above.
const char *handoffSentence = " Some updates finish in the App Store, the app itself or on the developer’s website.";

} // namespace

UpdateReviewCopy::UpdateReviewCopy(const AppsUpdateReview &review, const std::set<std::string> &duplicatedBundleIDs)
{
    const std::size_t count = review.plans.size() + review.formulas.size();
    // A count of 1 may be a lone formula, so plans is checked before front(), which needs a
    // non-empty vector.
    if (count == 1 && review.plans.size() == 1 && !review.plans.front().entry.canUpdateInApp()) {
        const AppsUpdateEntry &entry = review.plans.front().entry;
        const std::string name = AppsUpdateTexts::name(entry.application, duplicatedBundleIDs);
        switch (AppsUpdateTexts::handoff(entry)) {
        case AppsUpdateTexts::Handoff::appStore:
            title = "Open " + name + " in the App Store?";
            message = "The update finishes in the App Store.";
            actionTitle = "Open in App Store";
            return;
        case AppsUpdateTexts::Handoff::homepage:
            title = "Open " + name + "’s download page?";
            message = "The update finishes on the developer’s website.";
            actionTitle = "Open download page";
            return;
        case AppsUpdateTexts::Handoff::application:
        case AppsUpdateTexts::Handoff::none:
            title = "Open " + name + "’s updater?";
            message = "The update finishes in the app itself.";
            actionTitle = "Open " + name;
            return;
        }
    }
    // Apps and formulas count together: two plans and three formulas give "Update 5 items?".
    title = count == 1 ? "Update this app?" : "Update " + std::to_string(count) + " items?";
    // Also true without plans, so formulas alone read "Update". One hand-off among several plans
    // is enough for "Continue" and the extra sentence.
    const bool allInApp
        = std::ranges::all_of(review.plans, [](const auto &plan) { return plan.entry.canUpdateInApp(); });
    actionTitle = allInApp ? "Update" : "Continue";
    message = allInApp ? std::string(installSentence) : std::string(installSentence) + handoffSentence;
}

} // namespace quarnvel
