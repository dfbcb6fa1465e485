/*
 * Pins the exact wording that AppsStartupTexts gives for startup items: the review shown before a
 * change, the receipt after it, the banner, the empty list and the detail lines. The tests build
 * plans, items and receipts by hand and compare the returned strings, so nothing is started,
 * stopped or moved here. The first two tests run tables through the same calls, with planFor
 * supplying the plan. The last two build up a single item or receipt step by step, so their
 * expectations depend on the assignments above them.
 */
#include "apps/ui/AppsStartupTexts.h"

#include "foundation/FriendlyMessage.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace AppsStartupTexts;

// An empty owner leaves the snapshot unset, which is a different case from owner 0: the first
// means the file's owner is unknown, the second that the file belongs to uid 0.
AppsStartupPlan planFor(AppsStartupAction action, bool administrator, std::optional<std::uint32_t> owner)
{
    AppsStartupPlan plan;
    plan.item.displayName = "Sync";
    plan.item.requiresAdministrator = administrator;
    if (owner) {
        // The snapshot has to exist before its uid is written, because writing through an empty
        // optional is undefined behaviour.
        plan.item.snapshot = AppsStartupFileSnapshot {};
        plan.item.snapshot->file.uid = *owner;
    }
    plan.action = action;
    return plan;
}

TEST(AppsStartupTextsTest, TheReviewAsksForThePasswordOnlyWhereTheChangeNeedsIt)
{
    // The trailing space is part of the expected text, since the cases put this sentence straight
    // in front of the next one.
    const std::string password = "The system will ask for your password. ";
    // Nothing here runs the job: the review says so rather than that it starts or stops.
    const std::string removal = "Nothing on this system runs these startup files, so nothing stops now. Its startup "
                                "file goes to the Trash. You can put it back from the Trash.";
    const std::string on = "It's marked to start automatically, but nothing on this system runs these startup files, "
                           "so it won't actually start.";
    const std::string off = "It's marked not to start automatically. Nothing on this system runs these startup files, "
                            "so nothing stops now.";
    struct Case {
        AppsStartupAction action;
        bool administrator;
        std::optional<std::uint32_t> owner;
        std::string title;
        std::string detail;
        std::string button;
    };
    // Removal expects the password sentence if the item requires an administrator, or if the owner
    // is unknown or differs from the 1000 passed below. Switching expects it only for the
    // administrator flag: turning on with owner 0 and turning off with no owner both go without
    // it.
    const Case cases[] = {
        {AppsStartupAction::remove(), false, 1000, "Remove Sync from startup?", removal, "Remove"},
        {AppsStartupAction::remove(), false, 0, "Remove Sync from startup?", password + removal, "Remove"},
        {AppsStartupAction::remove(), false, std::nullopt, "Remove Sync from startup?", password + removal, "Remove"},
        {AppsStartupAction::remove(), true, 1000, "Remove Sync from startup?", password + removal, "Remove"},
        {AppsStartupAction::setEnabled(true), false, 0, "Start Sync automatically?", on, "Turn on"},
        {AppsStartupAction::setEnabled(true), true, 1000, "Start Sync automatically?", password + on, "Turn on"},
        {AppsStartupAction::setEnabled(false), false, std::nullopt, "Stop Sync from starting automatically?", off,
            "Turn off"},
    };
    for (const Case &c : cases) {
        const AppsStartupPlan plan = planFor(c.action, c.administrator, c.owner);
        // The 99 stands for an unknown owner in the trace alone, so that such a failure does not
        // read like one for owner 0.
        SCOPED_TRACE(c.title + " " + std::to_string(c.owner.value_or(99)));
        EXPECT_EQ(resultsTitle(plan), c.title);
        // The 1000 is the uid the file's owner is compared with. Removing a file owned by 1000
        // gives the bare removal text, while the same removal with owner 0 gets the password
        // sentence in front.
        EXPECT_EQ(actionDetail(plan, 1000), c.detail);
        EXPECT_EQ(actionButton(plan), c.button);
    }
}

// An autostart entry is read when the session starts, a unit is started and stopped at
// once: the review and the receipt say which, and neither asks for a password.
TEST(AppsStartupTextsTest, EntriesSayWhatChangesNowAndWhatAtTheNextLogin)
{
    using Kind = AppsStartupEntry::Kind;
    struct Case {
        Kind kind;
        AppsStartupAction action;
        std::string detail;
        std::string headline;
    };
    const Case cases[] = {
        {Kind::autostart, AppsStartupAction::setEnabled(true),
            "It starts each time you log in, from your next login. Nothing starts now.",
            "Startup turned on. It starts from your next login."},
        {Kind::autostart, AppsStartupAction::setEnabled(false),
            "It won't start automatically from your next login. Nothing stops now.",
            "Startup turned off. It won't start from your next login."},
        {Kind::autostart, AppsStartupAction::remove(),
            "Its startup file goes to the Trash, so it won't start from your next login. Nothing stops now. You can "
            "put "
            "it back from the Trash.",
            "Removed from startup. It won't start from your next login."},
        {Kind::unit, AppsStartupAction::setEnabled(true), "It starts now and each time you log in.",
            "Startup turned on. It started now."},
        {Kind::unit, AppsStartupAction::setEnabled(false), "It stops now and won't start automatically.",
            "Startup turned off. It stopped now."},
        {Kind::unit, AppsStartupAction::remove(),
            "It stops now and its startup file goes to the Trash. You can put it back from the Trash.",
            "Removed from startup. It stopped now."},
    };
    for (const Case &c : cases) {
        // Owner 0 makes a plain removal ask for the password in the test above. Using it here
        // shows that a plan with an entry leaves that sentence out even so.
        AppsStartupPlan plan = planFor(c.action, false, 0);
        plan.item.entry = AppsStartupEntry {c.kind, "sync", true, std::nullopt, false, false};
        SCOPED_TRACE(c.headline);
        EXPECT_EQ(actionDetail(plan, 1000), c.detail);
        AppsStartupActionResult receipt;
        receipt.action = c.action;
        receipt.succeeded = true;
        // The receipt carries no kind, so the effect is what selects the second sentence. For
        // turning on, now gives "It started now." and nextLogin gives "It starts from your next
        // login."
        receipt.effect = c.kind == Kind::unit ? AppsStartupEffect::now : AppsStartupEffect::nextLogin;
        EXPECT_EQ(receiptHeadline(receipt), c.headline);
    }
}

TEST(AppsStartupTextsTest, ItemReceiptBannerAndDetailsTexts)
{
    AppsStartupItem item;
    item.displayName = "Sync";
    item.label = "org.example.sync";
    item.canToggle = true;
    item.status = AppsStartupStatus::enabled;
    EXPECT_EQ(switchLabel(item), "Disable Sync");
    item.status = AppsStartupStatus::requiresApproval;
    EXPECT_EQ(switchLabel(item), "Enable Sync");
    EXPECT_EQ(statusLabel(item.status), "Needs approval");
    // The status is still requiresApproval, which gave "Enable Sync" a moment ago. Once the item
    // cannot be toggled, that no longer matters and the label points to the settings instead.
    item.canToggle = false;
    EXPECT_EQ(switchLabel(item), "Change in startup settings");
    // Without a url the target falls back to the label, and the home folder passed in has no
    // influence on it.
    EXPECT_EQ(reviewTarget(item, {}), "org.example.sync");
    EXPECT_EQ(reviewTarget(item, "/home/a"), "org.example.sync");
    item.url = "/home/a/.config/autostart/sync.desktop";
    // An empty home shortens nothing, so the full path is expected back.
    EXPECT_EQ(reviewTarget(item, {}), *item.url);
    // Below the home the file reads from "~"; a sibling home whose name merely starts alike does not.
    EXPECT_EQ(reviewTarget(item, "/home/a"), "~/.config/autostart/sync.desktop");
    EXPECT_EQ(reviewTarget(item, "/home/ab"), *item.url);

    // Full access yields no banner at all, which is an empty optional and not an empty string.
    EXPECT_EQ(bannerMessage(AppsStartupBackgroundAccess::available()), std::nullopt);
    EXPECT_EQ(bannerMessage(AppsStartupBackgroundAccess::requiresAuthorization()),
        "Some system background items are hidden.");
    // Raw failures are written in the action phrasing.
    const std::string repair = "The administrator helper needs repair before background tasks can be read.";
    // The expected value is computed with the same function and context, so this checks that the
    // failure is phrased as an action without fixing the final words.
    EXPECT_EQ(bannerMessage(AppsStartupBackgroundAccess::failed(repair)),
        FriendlyMessage::text(repair, FriendlyMessage::Context::action));
    EXPECT_EQ(emptyText(""), "No startup items");
    EXPECT_EQ(emptyText("zz"), "No matching startup items");

    AppsStartupActionResult receipt;
    receipt.action = AppsStartupAction::remove();
    receipt.succeeded = true;
    receipt.destination = "/home/a/.local/share/Trash/files/Quarnvel-Startup-X/sync.plist";
    AppsStartupScanResult result;
    result.issues = {{"/home/a/Library/LaunchAgents/bad.plist", "The plist could not be read."}};
    const auto lines = detailLines(receipt, result, {});
    // This is an assertion that stops the test, because the lines below index into the vector and
    // would read past its end if it were shorter.
    ASSERT_EQ(lines.size(), 2u);
    // The receipt comes before the scan issues, and a removal with a destination adds a second row
    // saying where the file went.
    EXPECT_EQ(lines[0], "Removed from startup.\nIn the Trash: " + *receipt.destination);
    EXPECT_TRUE(lines[1].starts_with("/home/a/Library/LaunchAgents/bad.plist\n"));
    const auto fromHome = detailLines(receipt, result, "/home/a");
    ASSERT_EQ(fromHome.size(), 2u);
    EXPECT_EQ(
        fromHome[0], "Removed from startup.\nIn the Trash: ~/.local/share/Trash/files/Quarnvel-Startup-X/sync.plist");
    EXPECT_TRUE(fromHome[1].starts_with("~/Library/LaunchAgents/bad.plist\n")) << fromHome[1];
    // With neither a receipt nor an issue there is nothing to list.
    EXPECT_TRUE(detailLines(std::nullopt, AppsStartupScanResult {}, "/home/a").empty());
    // The receipt's effect was never set, so the headline is expected to end after "Startup turned
    // on." with no sentence about when it applies.
    receipt.action = AppsStartupAction::setEnabled(true);
    EXPECT_EQ(receiptHeadline(receipt), "Startup turned on.");
    // A failed receipt drops the action's own headline and shows its message, rephrased, in its
    // place.
    receipt.succeeded = false;
    receipt.message = "launchd did not confirm the change.";
    EXPECT_EQ(receiptHeadline(receipt), FriendlyMessage::text(receipt.message, FriendlyMessage::Context::action));
}

// The row's second line speaks of this system, in the words the filter matches.
TEST(AppsStartupTextsTest, TheRowDetailNamesWhereThisSystemManagesAnItem)
{
    AppsStartupItem item;
    item.kind = AppsStartupKind::loginItem;
    item.keepReason = "Manage in startup settings";
    const std::string shown = item.detail();
    // The keep reason closes the row after a separator. The next check makes sure the part before
    // it does not name another system's settings.
    EXPECT_TRUE(shown.ends_with(" · Manage in startup settings")) << shown;
    EXPECT_EQ(shown.find("System Settings"), std::string::npos) << shown;
    AppsStartupScanResult result;
    result.items = {item};
    // The keys are taken from the result itself, so the items must be in place before this call.
    // The braces make a vector holding the one position 0, not an empty vector.
    EXPECT_EQ(
        result.filteredPositions("", AppsStartupFilter::settings, result.listKeys()), std::vector<std::size_t> {0});
}

} // namespace
} // namespace quarnvel
