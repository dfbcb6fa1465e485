#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsAssociatedItem.h"
#include "apps/inventory/AppsRemovalPlan.h"

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace quarnvel {

class AppsController;

// The wording rules of the Uninstall pane, apart from any widget.
namespace AppsUninstallTexts {

// The recorded name when another listed application shares the bundle identifier (two
// copies of one app), else the localized display name.
[[nodiscard]] std::string name(const AppsApplication &app, const std::vector<AppsApplication> &peers);
// The same rule over the peers' identifiers counted once, for whole lists.
using BundleIDCounts = std::unordered_map<std::string, std::size_t>;
[[nodiscard]] BundleIDCounts bundleIDCounts(std::span<const AppsApplication> peers);
[[nodiscard]] std::string name(const AppsApplication &app, const BundleIDCounts &counts);
// "<name> · <folder>\n<status>", the folder written from "~" when it lies in home; an
// application its installer removed is named as such, "<application>\n<status>".
[[nodiscard]] std::string resultLine(const AppsTrashReceipt &receipt, const std::string &home);
// What the scans skipped: inventory issues, then related-data issues, then coverage notes.
[[nodiscard]] std::vector<std::string> issueLines(const std::optional<AppsInventoryResult> &inventory,
    const std::map<std::string, AppsAssociatedResult> &associations);
// The review of a plan: its title, detail, one line per entry and its action. A program its
// installer removes is named with how to get it back, since the Trash cannot return it.
struct Review {
    std::string title;
    std::string detail; // after the byte total
    std::vector<std::string> lines; // an entry's path, or what its installer removes
    std::string action;
};
// A package's removal lists each package it takes with its size and the listed apps it holds.
using BytesText = std::function<std::string(std::int64_t)>;
[[nodiscard]] Review review(const AppsRemovalPlan &plan, const std::string &home,
    std::span<const AppsApplication> apps, const BytesText &bytes);
// What a plan or a selection moves to the Trash and what installers uninstall, counted alike
// on the button and the review.
struct Counts {
    std::int64_t moved = 0;
    std::int64_t uninstalled = 0;
};
[[nodiscard]] Counts counts(const AppsRemovalPlan &plan);
[[nodiscard]] Counts counts(std::span<const AppsApplication> apps, const std::set<std::string> &selectedAppIDs,
    std::size_t selectedDataCount);
// "Move 7 items to Trash and uninstall 1 app", "Uninstall 1 app", "Move 2 items to Trash".
[[nodiscard]] std::string actionTitle(const Counts &counts);
// The footer after a removal of what was planned: "2 items moved to Trash", then
// " · 1 app uninstalled" when installers had apps to remove; a plan of installers alone
// speaks only of uninstalling ("1 app uninstalled", "Nothing was uninstalled").
[[nodiscard]] std::string resultSummary(const Counts &planned, const AppsRemovalResult &result);
[[nodiscard]] bool someKept(const AppsRemovalResult &result);
// The note beside the summary when something stayed, in the same words; none where the
// summary already says that nothing was uninstalled.
[[nodiscard]] std::optional<std::string> keptNote(const Counts &planned, const AppsRemovalResult &result);
[[nodiscard]] std::string alertTitle(bool hasInventory, std::int64_t selectedCount);
[[nodiscard]] bool footerShown(std::int64_t selectedCount, bool hasRemovalResult, bool isBusy, bool hasInventory);
// The footer while plan runs and reached entries have their receipts: the administrator
// prompt's wait, an uninstall, or the moves.
[[nodiscard]] std::string removingText(const AppsRemovalPlan &plan, std::size_t reached);
// An error as the page shows it: the app's own refusal as it stands, a system's text made plain.
[[nodiscard]] std::string errorText(const std::string &error);
// The tooltip of an application's tick box.
[[nodiscard]] std::string restrictionReason(const AppsApplication &app);
// The text under an empty list.
[[nodiscard]] std::string emptyText(bool hasInventory, bool hasRemovalResult, const std::string &query);

} // namespace AppsUninstallTexts

} // namespace quarnvel
