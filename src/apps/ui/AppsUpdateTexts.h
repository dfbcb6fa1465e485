#pragma once

#include "apps/updates/check/AppsUpdateOpen.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/check/AppsUpdateScanResult.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// The Updates section's wording: row names, versions, source labels, receipts, hand-off
// titles and the lines of its sheets. Plain text only; nothing here is read as markup.
namespace AppsUpdateTexts {

// The recorded name when another application shares the bundle identifier, else the
// localized display name.
[[nodiscard]] std::string name(const AppsApplication &app, const std::set<std::string> &duplicatedBundleIDs);
// The text before the first comma (a build number may follow); the whole text when no piece is non-empty.
[[nodiscard]] std::string firstVersionPart(const std::string &version);
// The versions line's parts: the installed version or "Unknown version"; the offered one's
// first part or "Unknown".
[[nodiscard]] std::string installedText(const AppsUpdateEntry &entry);
[[nodiscard]] std::string availableText(const AppsUpdateEntry &entry);
[[nodiscard]] std::optional<std::string> sourceLabel(AppsUpdateChannel channel);
[[nodiscard]] std::string filterTitle(AppsUpdateFilter filter);
// Failed, cancelled and pending receipts in the friendly phrasing; the others as they are.
[[nodiscard]] std::string receiptText(const AppsUpdateReceipt &receipt);
// The status line under an entry's versions: its last receipt, else why no update was found.
[[nodiscard]] std::optional<std::string> statusLine(
    const AppsUpdateEntry &entry, const std::vector<AppsUpdateReceipt> &receipts);

// Where an update not installed here finishes.
enum class Handoff { none, appStore, homepage, application };
[[nodiscard]] std::optional<std::string> handoffURL(const AppsUpdateEntry &entry);
[[nodiscard]] Handoff handoff(const AppsUpdateEntry &entry);
// The context menu's hand-off entry: none without a hand-off address.
[[nodiscard]] std::optional<std::string> handoffMenuTitle(const AppsUpdateEntry &entry, const std::string &rowName);
// The hand-off address a row offers, in its menu and as its button: one that passes the
// address rules (the store and the app itself skip the HTTPS rule) and that the opener takes.
[[nodiscard]] std::optional<AppsUpdateURL> offeredHandoff(const AppsUpdateEntry &entry, const AppsUpdateOpen &opener);

// "<name> · <installed> → <available>\n<path>" per plan, then "Homebrew package: <token>".
[[nodiscard]] std::vector<std::string> reviewLines(const AppsUpdateReview &review);
// "<name>\n<receipt text>" per receipt, then "<path>\n<friendly issue>" per issue of the result.
[[nodiscard]] std::vector<std::string> detailLines(
    const std::vector<AppsUpdateReceipt> &receipts, const std::optional<AppsUpdateScanResult> &result);

} // namespace AppsUpdateTexts

} // namespace quarnvel
