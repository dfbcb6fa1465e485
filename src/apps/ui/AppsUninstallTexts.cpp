#include "apps/ui/AppsUninstallTexts.h"

#include "apps/inventory/AppsDisplayName.h"
#include "apps/inventory/AppsInstallers.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/HomeAbbreviation.h"
#include "foundation/Plural.h"
#include "platform/PathNames.h"

#include <algorithm>

namespace quarnvel::AppsUninstallTexts {

namespace {

std::string statusWord(AppsTrashStatus status)
{
    switch (status) {
    case AppsTrashStatus::trashed:
        return {};
    case AppsTrashStatus::kept:
        return "Kept";
    case AppsTrashStatus::missing:
        return "Wasn't there anymore";
    case AppsTrashStatus::failed:
        return "Couldn't move to Trash";
    case AppsTrashStatus::cancelled:
        return "Stopped";
    case AppsTrashStatus::uninstalled:
        return "Uninstalled";
    }
    return {};
}

std::string issueLine(const AppsIssue &issue)
{
    return issue.path + "\n" + FriendlyMessage::text(issue.message, FriendlyMessage::Context::item);
}

} // namespace

BundleIDCounts bundleIDCounts(std::span<const AppsApplication> peers)
{
    BundleIDCounts counts;
    for (const AppsApplication &peer : peers)
        if (peer.bundleID)
            ++counts[*peer.bundleID];
    return counts;
}

std::string name(const AppsApplication &app, const BundleIDCounts &counts)
{
    if (app.bundleID)
        if (const auto found = counts.find(*app.bundleID); found != counts.end() && found->second > 1)
            return app.displayName;
    return AppsDisplayName::read(app);
}

std::string name(const AppsApplication &app, const std::vector<AppsApplication> &peers)
{
    return name(app, bundleIDCounts(peers));
}

std::string resultLine(const AppsTrashReceipt &receipt, const std::string &home)
{
    std::string status;
    if (receipt.status == AppsTrashStatus::trashed)
        status = "Moved to the Trash. Recover files puts it back.";
    else if (receipt.status == AppsTrashStatus::uninstalled)
        status = statusWord(receipt.status) + ". " + receipt.message; // the engine's own reinstall sentence
    else
        status = statusWord(receipt.status) + ". " + FriendlyMessage::text(receipt.message, FriendlyMessage::Context::action);
    return lastPathComponent(receipt.source) + " · "
        + abbreviatingHome(deletingLastPathComponent(receipt.source), home, HomeItself::shownAsTilde) + "\n" + status;
}

std::vector<std::string> issueLines(const std::optional<AppsInventoryResult> &inventory,
    const std::map<std::string, AppsAssociatedResult> &associations)
{
    std::vector<std::string> lines;
    if (inventory)
        for (const AppsIssue &issue : inventory->issues)
            lines.push_back(issueLine(issue));
    for (const auto &[id, result] : associations)
        for (const AppsIssue &issue : result.issues)
            lines.push_back(issueLine(issue));
    if (inventory)
        lines.insert(lines.end(), inventory->coverageNotes.begin(), inventory->coverageNotes.end());
    for (const auto &[id, result] : associations)
        lines.insert(lines.end(), result.coverageNotes.begin(), result.coverageNotes.end());
    return lines;
}

Review review(const AppsRemovalPlan &plan, const std::string &home)
{
    Review review;
    std::int64_t moved = 0;
    std::int64_t uninstalled = 0;
    std::string uninstalling;
    for (const AppsRemovalEntry &entry : plan.entries) {
        if (!entry.installerStep) {
            ++moved;
            review.lines.push_back(abbreviatingHome(entry.url, home, HomeItself::shownInFull));
            continue;
        }
        const AppsInstallerStep &step = *entry.installerStep;
        ++uninstalled;
        std::string removed = step.name;
        for (const std::string &package : step.reviewedRemovals)
            if (package != step.name)
                removed += ", " + package;
        const std::string remover = AppsInstallers::remover(step);
        review.lines.push_back("Removed by " + remover + ": " + removed);
        uninstalling += " " + entry.displayName + " is removed by " + remover
            + " and can't be put back from the Trash. " + AppsInstallers::reinstallSentence(step);
    }
    if (uninstalled == 0) {
        review.title = "Move " + plural(moved, "item") + " to Trash?";
        review.detail = " selected. You can put these back from the Trash. Anything that's open or has changed is skipped.";
        review.action = "Move to Trash";
        return review;
    }
    const std::string apps = plural(uninstalled, "app");
    review.title = moved > 0 ? "Move " + plural(moved, "item") + " to Trash and uninstall " + apps + "?"
                             : "Uninstall " + apps + "?";
    review.detail = " selected." + uninstalling
        + (moved > 0 ? " You can put the items moved to the Trash back from it." : "")
        + " Anything that's open or has changed is skipped.";
    review.action = moved > 0 ? "Move to Trash and Uninstall" : "Uninstall";
    return review;
}

std::string resultSummary(const AppsRemovalResult &result)
{
    std::string summary = plural(result.trashedCount(), "item") + " moved to Trash";
    if (const std::int64_t uninstalled = result.uninstalledCount(); uninstalled > 0)
        summary += " \u00b7 " + plural(uninstalled, "app") + " uninstalled";
    return summary;
}

bool someKept(const AppsRemovalResult &result)
{
    return std::ranges::any_of(result.receipts, [](const AppsTrashReceipt &receipt) {
        return receipt.status != AppsTrashStatus::trashed && receipt.status != AppsTrashStatus::uninstalled;
    });
}

std::string alertTitle(bool hasInventory, std::int64_t selectedCount)
{
    if (!hasInventory)
        return "Couldn't load your apps";
    return selectedCount > 0 ? "Couldn't uninstall" : "Couldn't load related files";
}

bool footerShown(std::int64_t selectedCount, bool hasRemovalResult, bool isBusy, bool hasInventory)
{
    return selectedCount > 0 || hasRemovalResult || (isBusy && hasInventory);
}

std::string moveButtonTitle(std::int64_t selectedCount)
{
    return selectedCount > 0 ? "Move " + plural(selectedCount, "item") + " to Trash" : std::string("Move to Trash");
}

std::string restrictionReason(const AppsApplication &app)
{
    if (app.restriction)
        return FriendlyMessage::text(*app.restriction, FriendlyMessage::Context::action);
    return app.isRunning ? std::string("Quit this app before uninstalling it.") : std::string();
}

std::string emptyText(bool hasInventory, bool hasRemovalResult, const std::string &query)
{
    if (!hasInventory && hasRemovalResult)
        return "Scan again to refresh the app list";
    return query.empty() ? "No apps found" : "No matching apps";
}

} // namespace quarnvel::AppsUninstallTexts
