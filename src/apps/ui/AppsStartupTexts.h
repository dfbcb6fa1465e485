#pragma once

#include "apps/startup/AppsStartupItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// The Startup section's texts, from the item, plan, receipt or result they describe.
// Texts naming macOS things are written through the platform words.
namespace AppsStartupTexts {

[[nodiscard]] std::string statusLabel(AppsStartupStatus status);
// What assistive technology reads for the switch, and its hover help.
[[nodiscard]] std::string switchLabel(const AppsStartupItem &item);
// The item's file, from "~" when it lies below home; else its label or name.
[[nodiscard]] std::string reviewTarget(const AppsStartupItem &item, const std::string &home);
[[nodiscard]] std::string groupHeading(AppsStartupGroup group);
[[nodiscard]] std::string filterTitle(AppsStartupFilter filter);

[[nodiscard]] std::string resultsTitle(const AppsStartupPlan &plan);
// uid: the account's own; a file it does not own asks for the password to be removed.
[[nodiscard]] std::string actionDetail(const AppsStartupPlan &plan, std::uint32_t uid);
[[nodiscard]] std::string actionButton(const AppsStartupPlan &plan);

// An error of the section: the engine's own sentences as written, any other text as the
// rules make it plain.
[[nodiscard]] std::string errorText(const std::string &error);
[[nodiscard]] std::string receiptHeadline(const AppsStartupActionResult &receipt);
// The banner over the list; none while the background records are readable.
[[nodiscard]] std::optional<std::string> bannerMessage(const AppsStartupBackgroundAccess &access);
[[nodiscard]] std::string emptyText(const std::string &query);
// Paths below home are written from "~".
[[nodiscard]] std::vector<std::string> detailLines(const std::optional<AppsStartupActionResult> &receipt,
    const std::optional<AppsStartupScanResult> &result, const std::string &home);

} // namespace AppsStartupTexts

} // namespace quarnvel
