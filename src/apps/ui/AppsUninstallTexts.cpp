/*
 * Builds the sentences the uninstall pane shows before, during and after a removal, as free
 * functions that keep nothing between calls. Counts ties them together: a selection or a plan is
 * reduced to items moved and apps uninstalled, actionTitle words that pair, and the same pair
 * comes back to resultSummary and keptNote once receipts exist. review walks a plan's entries and
 * builds its title from the same counting, so the question matches the button. Removals by an
 * installer are worded apart from moves to the Trash, because they can't be put back from there.
 */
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

// The switch has no default, so a compiler warning can point here when a status is added. The
// empty word for trashed does no harm in resultLine, which writes that sentence itself.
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

// Applications without an identifier are left out, so two of them don't count as copies of each
// other. Counting once up front keeps naming a whole list linear instead of comparing every pair.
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
    // The counts must include the application itself: its own entry makes 1, so it takes more than
    // 1 to prove a second copy. An identifier that isn't in the map is treated as unique.
    if (app.bundleID)
        if (const auto found = counts.find(*app.bundleID); found != counts.end() && found->second > 1)
            return app.displayName;
    return AppsDisplayName::read(app);
}

// Counts all peers again on each call, so naming a whole list is better done with one
// bundleIDCounts result and the other overload.
std::string name(const AppsApplication &app, const std::vector<AppsApplication> &peers)
{
    return name(app, bundleIDCounts(peers));
}

std::string resultLine(const AppsTrashReceipt &receipt, const std::string &home)
{
    std::string status;
    // Order matters for failed receipts: one that names an application takes the uninstall
    // wording, and the rest fall through to statusWord's "Couldn't move to Trash". The receipt's
    // message is dropped for trashed, kept as written for uninstalled, and passed through
    // errorText otherwise.
    if (receipt.status == AppsTrashStatus::trashed)
        status = "Moved to the Trash. Recover files puts it back.";
    else if (receipt.status == AppsTrashStatus::uninstalled)
        status = statusWord(receipt.status) + ". " + receipt.message; // the engine's own reinstall sentence
    else if (receipt.status == AppsTrashStatus::failed && !receipt.application.empty())
        status = "Couldn't uninstall. " + errorText(receipt.message);
    else
        status = statusWord(receipt.status) + ". " + errorText(receipt.message);
    if (!receipt.application.empty())
        return receipt.application + "\n" + status;
    // Without an application name the line is built from the path, so a source of Downloads/tool
    // in the home folder reads "tool · ~/Downloads".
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
    // The associations are walked twice so that the issues of all of them come before the first
    // coverage note. The map is ordered by key, which keeps the lines in the same order from one
    // call to the next.
    for (const auto &[id, result] : associations)
        for (const AppsIssue &issue : result.issues)
            lines.push_back(issueLine(issue));
    if (inventory)
        lines.insert(lines.end(), inventory->coverageNotes.begin(), inventory->coverageNotes.end());
    for (const auto &[id, result] : associations)
        lines.insert(lines.end(), result.coverageNotes.begin(), result.coverageNotes.end());
    return lines;
}

namespace {

bool byInstaller(const AppsApplication &app)
{
    // An origin with neither a Flatpak identifier nor a package is a program that goes as plain
    // files, so it counts as moved.
    return app.origin && (app.origin->flatpakID || app.origin->package);
}

// "A", "A and B", "A, B and C".
std::string together(const std::vector<std::string> &names)
{
    std::string text;
    // With three names the separators are "", ", " and " and ". A single name takes the first case
    // and stands alone, since i == 0 is tested before the last position.
    for (std::size_t i = 0; i < names.size(); ++i)
        text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
    return text;
}

// The listed apps a package holds.
std::vector<std::string> appsOf(const std::string &package, std::span<const AppsApplication> apps)
{
    // An origin without a package compares unequal to every package name, so such applications
    // drop out without a test of their own.
    std::vector<std::string> names;
    for (const AppsApplication &app : apps)
        if (app.origin && app.origin->package == package)
            names.push_back(app.displayName);
    return names;
}

} // namespace

Counts counts(const AppsRemovalPlan &plan)
{
    Counts counted;
    // The conditional picks one of two fields and the increment applies to that field, so an entry
    // adds one to exactly one side.
    for (const AppsRemovalEntry &entry : plan.entries)
        ++(entry.installerStep ? counted.uninstalled : counted.moved);
    return counted;
}

Counts counts(std::span<const AppsApplication> apps, const std::set<std::string> &selectedAppIDs,
    std::size_t selectedDataCount)
{
    // The selected data items start the moved count. With 3 of them, a program of 4 files and one
    // Flatpak, the result is 7 moved and 1 uninstalled.
    Counts counted {static_cast<std::int64_t>(selectedDataCount), 0};
    for (const AppsApplication &app : apps) {
        if (!selectedAppIDs.contains(app.id))
            continue;
        // An installer's application counts once however many files it has. A program with an
        // origin but no listed files still counts as one item, so that a selected application
        // can't vanish from the button.
        if (byInstaller(app))
            ++counted.uninstalled;
        else // a Linux program goes as its files, each one item in the Trash
            counted.moved += app.origin ? std::max<std::int64_t>(1, std::ssize(app.origin->programFiles)) : 1;
    }
    return counted;
}

std::string actionTitle(const Counts &counts)
{
    const std::string moved = "Move " + plural(counts.moved, "item") + " to Trash";
    // Nothing selected gives the bare title instead of one with a zero in it.
    if (counts.uninstalled == 0)
        return counts.moved > 0 ? moved : std::string("Move to Trash");
    const std::string apps = plural(counts.uninstalled, "app");
    return counts.moved > 0 ? moved + " and uninstall " + apps : "Uninstall " + apps;
}

Review review(const AppsRemovalPlan &plan, const std::string &home, std::span<const AppsApplication> apps,
    const BytesText &bytes)
{
    Review review;
    std::string uninstalling;
    for (const AppsRemovalEntry &entry : plan.entries) {
        if (!entry.installerStep) {
            review.lines.push_back(abbreviatingHome(entry.url, home, HomeItself::shownInFull));
            continue;
        }
        const AppsInstallerStep &step = *entry.installerStep;
        const std::string remover = AppsInstallers::remover(step);
        // Starts with the entry's own application. A Debian removal may add others below, since
        // taking one package can take further packages and the applications in them.
        std::vector<std::string> names {entry.displayName};
        if (step.installer != AppsInstallerStep::Installer::debianPackage) {
            review.lines.push_back("Removed by " + remover + ": " + step.name);
        } else {
            for (const std::string &package : step.reviewedRemovals) {
                // The recorded size is in KiB and the formatter takes bytes, so 2048 KiB is passed
                // on as 2097152. The size is left out when the package has none recorded or the
                // caller gave no formatter.
                const auto kib = step.reviewedKiB.find(package);
                std::string line = "Removed by " + remover + ": " + package;
                if (kib != step.reviewedKiB.end() && bytes)
                    line += " \u00b7 " + bytes(kib->second * 1024);
                const std::vector<std::string> held = appsOf(package, apps);
                if (!held.empty())
                    line += " \u00b7 " + together(held);
                // The entry's own application may be among those the package holds, so names
                // already present are skipped and the sentence doesn't list it twice.
                for (const std::string &name : held)
                    if (std::ranges::find(names, name) == names.end())
                        names.push_back(name);
                review.lines.push_back(std::move(line));
            }
        }
        // The leading space lets the sentences of several entries follow " selected." directly.
        // The verb agrees with the number of names: "A is removed by", "A and B are removed by".
        uninstalling += " " + together(names) + (names.size() > 1 ? " are" : " is") + " removed by " + remover
            + " and can't be put back from the Trash. " + AppsInstallers::reinstallSentence(step);
    }
    const Counts counted = counts(plan);
    review.title = actionTitle(counted) + "?";
    // Without an installer step everything can come back from the Trash, so the whole detail says
    // so and the uninstall sentences aren't needed.
    if (counted.uninstalled == 0) {
        review.detail = " selected. You can put these back from the Trash. Anything that's open or has changed is skipped.";
        review.action = "Move to Trash";
        return review;
    }
    review.detail = " selected." + uninstalling
        + (counted.moved > 0 ? " You can put the items moved to the Trash back from it." : "")
        + " Anything that's open or has changed is skipped.";
    review.action = counted.moved > 0 ? "Move to Trash and Uninstall" : "Uninstall";
    return review;
}

// What was planned chooses the form of the sentence, and the receipts supply the numbers. A mixed
// plan therefore names its installer count even when that came out as zero.
std::string resultSummary(const Counts &planned, const AppsRemovalResult &result)
{
    const std::string moved = plural(result.trashedCount(), "item") + " moved to Trash";
    if (planned.uninstalled == 0)
        return moved;
    const std::int64_t uninstalled = result.uninstalledCount();
    const std::string apps = plural(uninstalled, "app") + " uninstalled";
    if (planned.moved > 0)
        return moved + " \u00b7 " + apps;
    return uninstalled > 0 ? apps : std::string("Nothing was uninstalled");
}

bool someKept(const AppsRemovalResult &result)
{
    // Missing, failed and cancelled receipts count as kept too, not just those with the kept
    // status. An empty list of receipts gives false.
    return std::ranges::any_of(result.receipts, [](const AppsTrashReceipt &receipt) {
        return receipt.status != AppsTrashStatus::trashed && receipt.status != AppsTrashStatus::uninstalled;
    });
}

std::optional<std::string> keptNote(const Counts &planned, const AppsRemovalResult &result)
{
    if (!someKept(result))
        return std::nullopt;
    if (planned.moved > 0 || planned.uninstalled == 0)
        return "Some items were kept";
    // This point is reached only by plans of installers alone. With none uninstalled,
    // resultSummary already says so and a note would repeat it.
    if (result.uninstalledCount() == 0)
        return std::nullopt;
    return "Some apps weren't uninstalled";
}

std::string alertTitle(bool hasInventory, std::int64_t selectedCount)
{
    // A missing inventory comes first, whatever is selected.
    if (!hasInventory)
        return "Couldn't load your apps";
    return selectedCount > 0 ? "Couldn't uninstall" : "Couldn't load related files";
}

bool footerShown(std::int64_t selectedCount, bool hasRemovalResult, bool isBusy, bool hasInventory)
{
    // Being busy isn't enough on its own: during a scan with no inventory yet, the footer stays
    // hidden unless there is a selection or a result.
    return selectedCount > 0 || hasRemovalResult || (isBusy && hasInventory);
}

std::string removingText(const AppsRemovalPlan &plan, std::size_t reached)
{
    // With reached entries done, the one at index reached is in progress. The bound matters at the
    // end, when reached equals the size and the text falls back to the moves.
    if (reached < plan.entries.size())
        if (const auto &step = plan.entries[reached].installerStep) {
            // The password text covers every installer but the per-user Flatpak.
            if (step->installer != AppsInstallerStep::Installer::userFlatpak)
                return "Waiting for your password\u2026";
            return "Uninstalling " + plan.entries[reached].displayName + "\u2026";
        }
    return "Moving selected items to Trash\u2026";
}

std::string errorText(const std::string &error)
{
    // The app's name is outside text: no key word in it may reword the refusal.
    return isQuitSentence(error) ? error : FriendlyMessage::text(error, FriendlyMessage::Context::action);
}

std::string restrictionReason(const AppsApplication &app)
{
    // A recorded restriction wins over the running state, so a running application that is also
    // restricted shows the restriction. The text is empty when neither holds.
    if (app.restriction)
        return errorText(*app.restriction);
    return app.isRunning ? std::string(quitThisApp) : std::string();
}

std::string emptyText(bool hasInventory, bool hasRemovalResult, const std::string &query)
{
    // This case outranks the query: with the inventory gone after a removal, "No matching apps"
    // would blame the search for an empty list.
    if (!hasInventory && hasRemovalResult)
        return "Scan again to refresh the app list";
    return query.empty() ? "No apps found" : "No matching apps";
}

} // namespace quarnvel::AppsUninstallTexts
