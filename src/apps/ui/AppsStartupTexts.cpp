/*
 * Turns startup items, plans, receipts and scan results into the English labels and sentences of
 * the Startup section. The functions keep no state, so their order of calls doesn't matter. Before
 * an action, a plan supplies the question, the explanation and the button's words; after it, a
 * receipt supplies the headline, which the details list uses again as its first line. Error and
 * issue texts pass through one lookup that leaves known engine sentences alone and hands the rest
 * to FriendlyMessage. Optional parts that are absent yield a fallback, an empty string or no line.
 */
#include "apps/ui/AppsStartupTexts.h"

#include "apps/startup/AppsStartupSentences.h"
#include "foundation/FriendlyMessage.h"
#include "foundation/HomeAbbreviation.h"

#include <algorithm>

namespace quarnvel::AppsStartupTexts {

std::string statusLabel(AppsStartupStatus status)
{
    // With no default branch, compilers that check switches over enums can warn when a new status
    // isn't handled. Unknown breaks out to the return below, which also catches a value outside
    // the enumerators.
    switch (status) {
    case AppsStartupStatus::enabled:
        return "Enabled";
    case AppsStartupStatus::disabled:
        return "Disabled";
    case AppsStartupStatus::requiresApproval:
        return "Needs approval";
    case AppsStartupStatus::notRegistered:
        return "Not set up";
    case AppsStartupStatus::unknown:
        break;
    }
    return "Unknown";
}

std::string switchLabel(const AppsStartupItem &item)
{
    // Tested before the status, so an item that can't be toggled never promises an action.
    if (!item.canToggle)
        return "Change in startup settings";
    // Anything but enabled offers to enable: an item named Foo that requires approval reads
    // "Enable Foo".
    return (item.status == AppsStartupStatus::enabled ? "Disable " : "Enable ") + item.displayName;
}

std::string reviewTarget(const AppsStartupItem &item, const std::string &home)
{
    // The file wins over the label, and the label over the name. value_or looks only at whether a
    // label is present, so a label that is set but empty is still returned.
    if (item.url)
        return abbreviatingHome(*item.url, home, HomeItself::shownInFull);
    return item.label.value_or(item.displayName);
}

std::string groupHeading(AppsStartupGroup group)
{
    // Settings leaves the switch by break and shares the fallback heading, so a value outside the
    // enumerators lands under "Startup settings" as well.
    switch (group) {
    case AppsStartupGroup::loginItems:
        return "Login items";
    case AppsStartupGroup::backgroundApps:
        return "User services";
    case AppsStartupGroup::backgroundServices:
        return "Background services";
    case AppsStartupGroup::settings:
        break;
    }
    return "Startup settings";
}

std::string filterTitle(AppsStartupFilter filter)
{
    switch (filter) {
    case AppsStartupFilter::all:
        return "All";
    case AppsStartupFilter::enabled:
        return "Enabled";
    case AppsStartupFilter::manageable:
        return "Can change";
    case AppsStartupFilter::running:
        return "Running";
    case AppsStartupFilter::error:
        return "Problems";
    case AppsStartupFilter::settings:
        break;
    }
    return "Settings";
}

std::string resultsTitle(const AppsStartupPlan &plan)
{
    const std::string &name = plan.item.displayName;
    // Removal is decided first because action.enabled isn't looked at for it; the two questions
    // below are for toggles.
    if (plan.action.kind == AppsStartupAction::Kind::remove)
        return "Remove " + name + " from startup?";
    if (plan.action.enabled)
        return "Start " + name + " automatically?";
    return "Stop " + name + " from starting automatically?";
}

namespace {

// What changes now and what at the next login: an autostart entry is read only when the
// session starts, a unit is started or stopped at once.
std::string entryDetail(const AppsStartupPlan &plan)
{
    // Needs plan.item.entry to hold a value, since it is dereferenced unchecked; actionDetail
    // tests it before calling.
    const bool unit = plan.item.entry->kind == AppsStartupEntry::Kind::unit;
    if (plan.action.kind == AppsStartupAction::Kind::remove)
        return unit ? "It stops now and its startup file goes to the Trash. You can put it back from the Trash."
                    : "Its startup file goes to the Trash, so it won't start from your next login. Nothing stops now. "
                      "You can put it back from the Trash.";
    if (plan.action.enabled)
        return unit ? "It starts now and each time you log in."
                    : "It starts each time you log in, from your next login. Nothing starts now.";
    return unit ? "It stops now and won't start automatically."
                : "It won't start automatically from your next login. Nothing stops now.";
}

// The engine's own sentences are already what the user reads.
std::string worded(const std::string &text, FriendlyMessage::Context context)
{
    // The match is on the whole text: a sentence with a path or a reason added to it isn't found
    // and goes to FriendlyMessage in the caller's context.
    return std::ranges::find(startupSentences(), text) != startupSentences().end()
        ? text
        : FriendlyMessage::text(text, context);
}

// The sentence begins with a space because it is appended to a headline, as in "Startup turned on.
// It starts from your next login." An effect that is neither nextLogin nor now adds nothing.
std::string effectSentence(const AppsStartupActionResult &receipt)
{
    // A removal reads as stopping even if its action has enabled set, so both branches below test
    // the two together.
    const bool removed = receipt.action.kind == AppsStartupAction::Kind::remove;
    if (receipt.effect == AppsStartupEffect::nextLogin)
        return receipt.action.enabled && !removed ? " It starts from your next login."
                                                  : " It won't start from your next login.";
    if (receipt.effect == AppsStartupEffect::now)
        return receipt.action.enabled && !removed ? " It started now." : " It stopped now.";
    return {};
}

} // namespace

std::string actionDetail(const AppsStartupPlan &plan, std::uint32_t uid)
{
    if (plan.item.entry)
        return entryDetail(plan); // the user's own files and the user's own manager: no password
    const bool removing = plan.action.kind == AppsStartupAction::Kind::remove;
    // Without a snapshot the owner isn't known, so the file counts as foreign. For uid 1000,
    // removing a file owned by uid 0 announces the password; turning that item off does so only if
    // it requires an administrator.
    const bool foreignFile = !plan.item.snapshot || plan.item.snapshot->file.uid != uid;
    std::string detail
        = plan.item.requiresAdministrator || (removing && foreignFile) ? "The system will ask for your password. " : "";
    if (removing)
        detail += "Nothing on this system runs these startup files, so nothing stops now. Its startup file goes to the Trash. You can put it back from the Trash.";
    else if (plan.action.enabled)
        detail += "It's marked to start automatically, but nothing on this system runs these startup files, so it won't actually start.";
    else
        detail += "It's marked not to start automatically. Nothing on this system runs these startup files, so nothing stops now.";
    return detail;
}

std::string actionButton(const AppsStartupPlan &plan)
{
    if (plan.action.kind == AppsStartupAction::Kind::remove)
        return "Remove";
    return plan.action.enabled ? "Turn on" : "Turn off";
}

std::string errorText(const std::string &error)
{
    return worded(error, FriendlyMessage::Context::action);
}

std::string receiptHeadline(const AppsStartupActionResult &receipt)
{
    // A failure shows its message alone, with no effect sentence, since nothing may be claimed to
    // have started or stopped.
    if (!receipt.succeeded)
        return errorText(receipt.message);
    if (receipt.action.kind == AppsStartupAction::Kind::remove)
        return "Removed from startup." + effectSentence(receipt);
    return (receipt.action.enabled ? "Startup turned on." : "Startup turned off.") + effectSentence(receipt);
}

std::optional<std::string> bannerMessage(const AppsStartupBackgroundAccess &access)
{
    using Kind = AppsStartupBackgroundAccess::Kind;
    if (access.kind == Kind::available)
        return std::nullopt;
    // Kinds other than available and requiresAuthorization bring their own message. Both texts go
    // straight to FriendlyMessage, without the lookup in worded.
    const std::string raw
        = access.kind == Kind::requiresAuthorization ? "Some system background items are hidden." : access.message;
    return FriendlyMessage::text(raw, FriendlyMessage::Context::action);
}

std::string emptyText(const std::string &query)
{
    // Only a zero-length query counts as no search; a single space already gives the "matching"
    // wording.
    return query.empty() ? "No startup items" : "No matching startup items";
}

std::vector<std::string> detailLines(const std::optional<AppsStartupActionResult> &receipt,
    const std::optional<AppsStartupScanResult> &result, const std::string &home)
{
    std::vector<std::string> lines;
    if (receipt) {
        std::string line = receiptHeadline(*receipt);
        // The destination joins the receipt's own entry after a line break, so receipt and place
        // stay one element of the list.
        if (receipt->destination)
            line += "\nIn the Trash: " + abbreviatingHome(*receipt->destination, home, HomeItself::shownInFull);
        lines.push_back(std::move(line));
    }
    // An issue becomes one entry of two lines, path then message. With two issues and a receipt
    // the list has three entries; with neither receipt nor result it is empty.
    if (result)
        for (const AppsIssue &issue : result->issues)
            lines.push_back(abbreviatingHome(issue.path, home, HomeItself::shownInFull) + "\n"
                + worded(issue.message, FriendlyMessage::Context::item));
    return lines;
}

} // namespace quarnvel::AppsStartupTexts
