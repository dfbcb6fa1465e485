/*
 * Checks the title, message and button label that UpdateReviewCopy makes from a review and a set
 * of shared bundle identifiers. Small builders make entries that differ in source and status, and
 * review() wraps them in plans, with formulas added by count. One test walks a table of reviews
 * for the wording; the other writes a bundle to disk to see which of two names the title takes.
 */
#include "apps/ui/UpdateReviewCopy.h"

#include "platform/PropertyList.h"
#include "support/TemporaryFolder.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

const std::string install = "Quit the apps first. Quarnvel checks each download before installing it.";
// Built from install, which must stay defined above it: globals in one file are initialised in
// order.
const std::string withHandoffs
    = install + " Some updates finish in the App Store, the app itself or on the developer’s website.";

// Without a kind the entry has no source at all, which differs from a source of some kind. The
// status defaults to available, so a row names it just where it matters.
AppsUpdateEntry entry(
    std::optional<AppsUpdateSourceKind> kind, AppsUpdateCheckStatus status = AppsUpdateCheckStatus::available)
{
    AppsUpdateEntry made;
    // One path serves as identifier and location. The second test points all three fields at a
    // real folder instead.
    made.id = "/Applications/Viewer.app";
    made.application.id = made.id;
    made.application.url = made.id;
    made.application.displayName = "Viewer";
    made.application.bundleID = "com.example.viewer";
    made.status = status;
    if (kind) {
        made.source = AppsUpdateSource {};
        made.source->kind = *kind;
    }
    return made;
}

AppsUpdateEntry store()
{
    AppsUpdateEntry made = entry(AppsUpdateSourceKind::appStore);
    // Safe to dereference because entry() was given a kind and so filled in the source.
    made.source->appStoreID = 42;
    return made;
}

AppsUpdateEntry website()
{
    AppsUpdateEntry made = entry(AppsUpdateSourceKind::sparkle);
    made.source->homepage = AppsUpdateURL::parse("https://example.com/viewer");
    return made;
}

AppsUpdateEntry selfUpdating()
{
    AppsUpdateEntry made = entry(AppsUpdateSourceKind::electron);
    // The updater's app is the application itself, at the same path.
    made.source->appURL = made.application.url;
    return made;
}

AppsUpdateReview review(std::vector<AppsUpdateEntry> entries, int formulas = 0)
{
    AppsUpdateReview made;
    for (AppsUpdateEntry &one : entries) {
        AppsUpdatePlan plan;
        // The entries were taken by value, so they can be moved out and the caller's own stay
        // usable.
        plan.entry = std::move(one);
        made.plans.push_back(std::move(plan));
    }
    // Names are numbered from zero: two formulas would be wget0 and wget1, each going from 1.0 to
    // 1.1.
    for (int i = 0; i < formulas; ++i)
        made.formulas.push_back({"wget" + std::to_string(i), "1.0", "1.1", "/usr/local/bin/brew"});
    return made;
}

TEST(UpdateReviewCopyTest, TextsSayWhereTheUpdatesFinish)
{
    struct Case {
        const char *name;
        AppsUpdateReview review;
        // Empty in every row here; the next test covers its effect.
        std::set<std::string> duplicated;
        std::string title;
        std::string message;
        std::string action;
    };
    const AppsUpdateEntry homebrew = entry(AppsUpdateSourceKind::homebrew);
    // A lone hand-off gets a title and button naming where it finishes. Otherwise plans and
    // formulas are counted together: two Homebrew entries and a store one give "Update 3 items?",
    // and that one hand-off adds the second sentence and turns "Update" into "Continue". A count
    // of one reads "this app", even for a formula, while zero takes the plural. A Homebrew entry
    // that is up to date is worded like one without a source.
    const Case cases[] = {
        {"store hand-off", review({store()}), {}, "Open Viewer in the App Store?",
            "The update finishes in the App Store.", "Open in App Store"},
        {"download page", review({website()}), {}, "Open Viewer’s download page?",
            "The update finishes on the developer’s website.", "Open download page"},
        {"app's own updater", review({selfUpdating()}), {}, "Open Viewer’s updater?",
            "The update finishes in the app itself.", "Open Viewer"},
        {"no source at all", review({entry(std::nullopt)}), {}, "Open Viewer’s updater?",
            "The update finishes in the app itself.", "Open Viewer"},
        {"not available is not in-app",
            review({entry(AppsUpdateSourceKind::homebrew, AppsUpdateCheckStatus::upToDate)}), {},
            "Open Viewer’s updater?", "The update finishes in the app itself.", "Open Viewer"},
        {"one in-app", review({homebrew}), {}, "Update this app?", install, "Update"},
        {"one formula", review({}, 1), {}, "Update this app?", install, "Update"},
        {"two in-app", review({homebrew, homebrew}), {}, "Update 2 items?", install, "Update"},
        {"in-app and formula", review({homebrew}, 1), {}, "Update 2 items?", install, "Update"},
        {"three with a store hand-off", review({homebrew, store(), homebrew}), {}, "Update 3 items?", withHandoffs,
            "Continue"},
        {"hand-off and formula", review({store()}, 1), {}, "Update 2 items?", withHandoffs, "Continue"},
        {"empty", review({}), {}, "Update 0 items?", install, "Update"},
    };
    // Expectations don't stop the loop, so one run reports every failing row by its name.
    for (const Case &c : cases) {
        const UpdateReviewCopy copy(c.review, c.duplicated);
        EXPECT_EQ(copy.title, c.title) << c.name;
        EXPECT_EQ(copy.message, c.message) << c.name;
        EXPECT_EQ(copy.actionTitle, c.action) << c.name;
    }
}

// The bundle's own name, unless another application shares its identifier: then the recorded
// name, which tells the two apart.
TEST(UpdateReviewCopyTest, ASharedBundleIDNamesTheRecordedName)
{
    test::TemporaryFolder folder;
    // The bundle calls itself "Viewer Pro" while the entry keeps the recorded "Viewer", so the
    // title shows which name was taken. The identifier equals the entry's bundleID.
    folder.writeFile("Viewer.app/Contents/Info.plist",
        serializePropertyList(PlistValue(PlistValue::Dictionary {{"CFBundleIdentifier", "com.example.viewer"},
                                  {"CFBundleDisplayName", "Viewer Pro"}}),
            PropertyListFormat::xml));
    AppsUpdateEntry shown = store();
    shown.id = folder / "Viewer.app";
    shown.application.id = shown.id;
    shown.application.url = shown.id;
    struct Case {
        std::set<std::string> duplicated;
        std::string title;
    };
    // The middle row shows that a shared identifier counts just for the application that has it:
    // com.example.other leaves the bundle's name in place.
    const Case cases[] = {
        {{}, "Open Viewer Pro in the App Store?"},
        {{"com.example.other"}, "Open Viewer Pro in the App Store?"},
        {{"com.example.viewer"}, "Open Viewer in the App Store?"},
    };
    for (const Case &c : cases) {
        // The braces copy shown, so each row starts from the same entry.
        const UpdateReviewCopy copy(review({shown}), c.duplicated);
        EXPECT_EQ(copy.title, c.title);
        EXPECT_EQ(copy.actionTitle, "Open in App Store");
    }
}

} // namespace
} // namespace quarnvel
