/*
 * Pins the words the update texts give to one application: its two versions, its line in the
 * review, the status line of its row and the lines of Details. The two helpers build entries and
 * receipts by hand, so no check or installation runs. A receipt belongs to an entry when its item
 * ID equals the entry's ID, and the tests rely on that match. Where friendly wording is expected,
 * it is taken from FriendlyMessage, so a change there needs no change here.
 */
#include "apps/ui/AppsUpdateTexts.h"

#include "foundation/FriendlyMessage.h"

#include <gtest/gtest.h>

namespace quarnvel {
namespace {

using namespace AppsUpdateTexts;

AppsUpdateEntry entry(std::optional<std::string> installed, std::optional<std::string> available)
{
    AppsUpdateEntry made;
    made.id = "/Applications/Viewer.app";
    made.application.url = made.id;
    made.application.displayName = "Viewer";
    made.status = AppsUpdateCheckStatus::available;
    made.installedVersion = std::move(installed);
    made.availableVersion = std::move(available);
    return made;
}

AppsUpdateReceipt receipt(std::string itemID, AppsUpdateExecutionStatus status, std::string message)
{
    return {Uuid::random(), std::move(itemID), "Viewer", {status, std::move(message)}};
}

TEST(AppsUpdateTextsTest, VersionsShowTheFirstPartAndSayWhenOneIsUnknown)
{
    struct Case {
        std::optional<std::string> installed;
        std::optional<std::string> available;
        std::string installedShown;
        std::string availableShown;
    };
    // The available version is cut at commas and its first part with text is shown: ",,3.1,9"
    // gives "3.1". With no such part the value stays as it is, so ",,," and "" come back
    // unchanged. An absent value becomes a word, and that word differs between the two columns.
    const Case cases[] = {
        {"1.0", "2.0,2041", "1.0", "2.0"},
        {"1.0", ",,3.1,9", "1.0", "3.1"},
        {"1.0", ",,,", "1.0", ",,,"},
        {"1.0", "", "1.0", ""},
        {std::nullopt, "2.0", "Unknown version", "2.0"},
        {"1.0", std::nullopt, "1.0", "Unknown"},
    };
    for (const Case &c : cases) {
        const AppsUpdateEntry made = entry(c.installed, c.available);
        EXPECT_EQ(installedText(made), c.installedShown) << c.available.value_or("none");
        EXPECT_EQ(availableText(made), c.availableShown) << c.available.value_or("none");
    }
}

// The review names what the installer updates; a Linux application's desktop entry path says nothing of it.
TEST(AppsUpdateTextsTest, TheReviewNamesWhatEachUpdateUpdates)
{
    struct Case {
        std::optional<std::string> flatpak;
        std::optional<std::string> package;
        std::string line;
    };
    const Case cases[] = {
        {"io.github.jotter.Jotter", std::nullopt, "Viewer · 1.0 → 2.0\nFlatpak io.github.jotter.Jotter"},
        {std::nullopt, "xterm", "Viewer · 1.0 → 2.0\nDebian package xterm"},
        {std::nullopt, std::nullopt, "Viewer · 1.0 → 2.0\n/Applications/Viewer.app"},
    };
    for (const Case &c : cases) {
        AppsUpdateEntry made = entry("1.0", "2.0");
        // The third case skips this block and keeps the bundle path that entry() set, which then
        // ends its line.
        if (c.flatpak || c.package) {
            made.application.url = "/home/ann/.local/share/flatpak/exports/share/applications/viewer.desktop";
            AppsLinuxOrigin origin;
            origin.flatpakID = c.flatpak;
            origin.package = c.package;
            made.application.origin = origin;
        }
        const AppsUpdateReview review {Uuid::random(), {AppsUpdatePlan {Uuid::random(), made, "digest", Date {}}}, {}};
        EXPECT_EQ(reviewLines(review), std::vector<std::string> {c.line});
    }
}

TEST(AppsUpdateTextsTest, TheRowShowsItsLastReceiptAndDetailsShowEveryOne)
{
    AppsUpdateEntry viewer = entry("1.0", "2.0");
    const std::string lost = "Couldn't find where this app gets updates";
    EXPECT_EQ(statusLine(viewer, {}), std::nullopt) << "an available entry without receipt";

    const std::vector<AppsUpdateReceipt> receipts {
        receipt(viewer.id, AppsUpdateExecutionStatus::failed, "Operation not permitted"),
        receipt("/Applications/Other.app", AppsUpdateExecutionStatus::updated, "Updated to 9.0."),
        receipt(viewer.id, AppsUpdateExecutionStatus::updated, "Updated to 2.0."),
    };
    // Receipts 0 and 2 carry the viewer's ID and the later one wins; the one between them belongs
    // to another path and must not show here.
    EXPECT_EQ(statusLine(viewer, receipts), "Updated to 2.0.");

    AppsUpdateScanResult result;
    result.issues.push_back({"/Applications/Broken.app", "Permission denied"});
    const auto lines = detailLines(receipts, result);
    // Three receipts and one issue make four lines. Receipts come first in their own order, so the
    // issue is at index 3, worded for an item and not for an action.
    ASSERT_EQ(lines.size(), 4U);
    EXPECT_EQ(
        lines[0], "Viewer\n" + FriendlyMessage::text("Operation not permitted", FriendlyMessage::Context::action));
    EXPECT_NE(lines[0], "Viewer\nOperation not permitted") << "a failed receipt is told in friendly words";
    EXPECT_EQ(lines[2], "Viewer\nUpdated to 2.0.");
    EXPECT_EQ(lines[3],
        "/Applications/Broken.app\n" + FriendlyMessage::text("Permission denied", FriendlyMessage::Context::item));

    // An unknown status shows a fixed sentence until the entry has a message, which then takes its
    // place.
    viewer.status = AppsUpdateCheckStatus::unknown;
    EXPECT_EQ(statusLine(viewer, {}), lost);
    viewer.message = "Permission denied";
    EXPECT_EQ(statusLine(viewer, {}), FriendlyMessage::text("Permission denied", FriendlyMessage::Context::action));
}

} // namespace
} // namespace quarnvel
