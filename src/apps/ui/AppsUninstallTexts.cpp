#include "apps/ui/AppsUninstallTexts.h"

#include "apps/inventory/AppsDisplayName.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/HomeAbbreviation.h"
#include "foundation/Plural.h"

#include <algorithm>

namespace quarnvel::AppsUninstallTexts {

namespace {

std::string lastComponent(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string parentFolder(const std::string &path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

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
    std::string status = receipt.status == AppsTrashStatus::trashed
        ? std::string("Moved to the Trash. Recover files puts it back.")
        : statusWord(receipt.status) + ". " + FriendlyMessage::text(receipt.message, FriendlyMessage::Context::action);
    return lastComponent(receipt.source) + " · "
        + abbreviatingHome(parentFolder(receipt.source), home, HomeItself::shownAsTilde) + "\n" + status;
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
