/*
 * Words the update rows, receipts, hand-offs and sheets from check entries, plans and receipts,
 * and keeps no state of its own. Names, versions and labels are plain lookups with a fallback for
 * missing values, while statusLine chooses between the latest receipt and the outcome of the
 * check. The hand-off functions all start from handoffURL and classify the address it returns, so
 * kind, menu title and offered address speak of the same destination. Only offeredHandoff also
 * tests whether the address may be opened.
 */
#include "apps/ui/AppsUpdateTexts.h"

#include "apps/inventory/AppsDisplayName.h"
#include "apps/updates/check/AppsUpdateHosts.h"
#include "apps/updates/check/AppsUpdateParsing.h"
#include "apps/updates/check/AppsUpdateURL.h"
#include "foundation/FileUrl.h"
#include "foundation/FriendlyMessage.h"

namespace quarnvel::AppsUpdateTexts {

std::string name(const AppsApplication &app, const std::set<std::string> &duplicatedBundleIDs)
{
    // Membership in the set already means that another application shares the identifier, so no
    // count is needed.
    if (app.bundleID && duplicatedBundleIDs.contains(*app.bundleID))
        return app.displayName;
    return AppsDisplayName::read(app);
}

std::string firstVersionPart(const std::string &version)
{
    std::size_t start = 0;
    // Empty pieces are skipped: for ",1.2,345" the first pass finds a comma at 0 and moves on, and
    // the second returns the 3 characters from 1, "1.2". The loop also ends for an empty or
    // all-comma text, since start moves past the comma each time.
    while (start <= version.size()) {
        // Without a further comma find returns npos, which min turns into the end of the text, so
        // the last piece is handled like the others.
        const std::size_t comma = std::min(version.find(',', start), version.size());
        if (comma > start)
            return version.substr(start, comma - start);
        start = comma + 1;
    }
    return version;
}

std::string installedText(const AppsUpdateEntry &entry)
{
    return entry.installedVersion.value_or("Unknown version");
}

std::string availableText(const AppsUpdateEntry &entry)
{
    return entry.availableVersion ? firstVersionPart(*entry.availableVersion) : "Unknown";
}

// An unknown channel has no label, and the list then draws no chip beside the name.
std::optional<std::string> sourceLabel(AppsUpdateChannel channel)
{
    switch (channel) {
    case AppsUpdateChannel::homebrew:
        return "Homebrew";
    case AppsUpdateChannel::appStore:
        return "App Store";
    case AppsUpdateChannel::sparkle:
    case AppsUpdateChannel::electron:
        return "In-app updater";
    case AppsUpdateChannel::website:
        return "Website";
    case AppsUpdateChannel::flatpak:
        return "Flatpak";
    case AppsUpdateChannel::debianPackage:
        return "Debian package";
    case AppsUpdateChannel::unknown:
        break;
    }
    return std::nullopt;
}

std::string filterTitle(AppsUpdateFilter filter)
{
    switch (filter) {
    case AppsUpdateFilter::all:
        return "All";
    case AppsUpdateFilter::outdated:
        return "Has update";
    case AppsUpdateFilter::upToDate:
        return "Up to date";
    case AppsUpdateFilter::homebrew:
        return "Homebrew";
    case AppsUpdateFilter::external:
        return "Outside Quarnvel";
    case AppsUpdateFilter::unknown:
        break;
    }
    return "Unknown";
}

std::string receiptText(const AppsUpdateReceipt &receipt)
{
    switch (receipt.result.status) {
    case AppsUpdateExecutionStatus::updated:
    case AppsUpdateExecutionStatus::openedExternal:
        return receipt.result.message;
    case AppsUpdateExecutionStatus::failed:
    case AppsUpdateExecutionStatus::cancelled:
    case AppsUpdateExecutionStatus::stillPending:
        break;
    }
    return FriendlyMessage::text(receipt.result.message, FriendlyMessage::Context::action);
}

std::optional<std::string> statusLine(const AppsUpdateEntry &entry, const std::vector<AppsUpdateReceipt> &receipts)
{
    // Receipts are searched from the back, so after a retry the newest result is shown. A receipt
    // also outranks the check's status, even for an entry that still has an update.
    for (auto receipt = receipts.rbegin(); receipt != receipts.rend(); ++receipt)
        if (receipt->itemID == entry.id)
            return receiptText(*receipt);
    // Only an unknown or failed check needs explaining; the other outcomes have no status line,
    // which keeps their rows short.
    if (entry.status != AppsUpdateCheckStatus::unknown && entry.status != AppsUpdateCheckStatus::failed)
        return std::nullopt;
    if (!entry.message)
        return "Couldn't find where this app gets updates";
    return FriendlyMessage::text(*entry.message, FriendlyMessage::Context::action);
}

std::optional<std::string> handoffURL(const AppsUpdateEntry &entry)
{
    if (!entry.source)
        return std::nullopt;
    return entry.source->handoffURL(AppsUpdateHosts::production().appStoreLookup);
}

namespace {

bool isStoreLink(const std::string &url)
{
    // An address that doesn't parse is no store link, so callers may pass any text.
    const auto parsed = AppsUpdateURL::parse(url);
    return parsed && parsed->scheme() == "macappstore";
}

bool isApplication(const AppsUpdateEntry &entry, const std::string &url)
{
    // The match is on the exact text, so the application's path is first turned into the same
    // directory URL form.
    return url == FileUrl::directory(entry.application.url).text();
}

} // namespace

Handoff handoff(const AppsUpdateEntry &entry)
{
    const auto url = handoffURL(entry);
    if (!url)
        return Handoff::none;
    if (isStoreLink(*url))
        return Handoff::appStore;
    // The source is present here, because handoffURL returns nothing without one.
    if (entry.source->homepage && entry.source->homepage->text() == *url)
        return Handoff::homepage;
    return Handoff::application;
}

std::optional<std::string> handoffMenuTitle(const AppsUpdateEntry &entry, const std::string &rowName)
{
    const auto url = handoffURL(entry);
    if (!url)
        return std::nullopt;
    // The store is tested before the application, and what is neither is worded as a download
    // page.
    if (isStoreLink(*url))
        return "Open in App Store";
    if (isApplication(entry, *url))
        return "Open " + rowName;
    return "Open download page";
}

std::optional<AppsUpdateURL> offeredHandoff(const AppsUpdateEntry &entry, const AppsUpdateOpen &opener)
{
    const auto address = handoffURL(entry);
    if (!address)
        return std::nullopt;
    const auto url = AppsUpdateURL::parse(*address);
    // Store links and the application's own file URL don't use HTTPS and would fail that rule, so
    // they are exempt from it. They must still parse and be accepted by the opener.
    const bool skipsHTTPS = isStoreLink(*address) || isApplication(entry, *address);
    // The parsed address is tested first because both later checks dereference it.
    if (!url || (!skipsHTTPS && !AppsUpdateParsing::validateHTTPS(*url)) || !opener.opens(*url))
        return std::nullopt;
    return url;
}

namespace {

// What the installer updates: a Linux application's package or Flatpak, whose desktop entry's
// path says nothing of it; a bundle's folder.
std::string updatedItem(const AppsUpdateEntry &entry)
{
    // A Flatpak identifier wins over a package when an origin has both, and an origin with neither
    // falls through to the path.
    if (const auto &origin = entry.application.origin) {
        if (origin->flatpakID)
            return "Flatpak " + *origin->flatpakID;
        if (origin->package)
            return "Debian package " + *origin->package;
    }
    return entry.application.url;
}

} // namespace

std::vector<std::string> reviewLines(const AppsUpdateReview &review)
{
    std::vector<std::string> lines;
    for (const AppsUpdatePlan &plan : review.plans) {
        const AppsUpdateEntry &entry = plan.entry;
        // The offered version is cut at its first comma but the installed one is shown whole:
        // "1.0,100" and "1.2,300" give "1.0,100 → 1.2".
        lines.push_back(entry.application.displayName + " · " + entry.installedVersion.value_or("Unknown") + " → "
            + availableText(entry) + "\n" + updatedItem(entry));
    }
    for (const AppsFormulaUpdate &formula : review.formulas)
        lines.push_back("Homebrew package: " + formula.token);
    return lines;
}

std::vector<std::string> detailLines(
    const std::vector<AppsUpdateReceipt> &receipts, const std::optional<AppsUpdateScanResult> &result)
{
    std::vector<std::string> lines;
    for (const AppsUpdateReceipt &receipt : receipts)
        lines.push_back(receipt.name + "\n" + receiptText(receipt));
    // Before any check has finished there is no result, and the lines are those of the receipts
    // alone.
    if (result)
        for (const AppsIssue &issue : result->issues)
            lines.push_back(issue.path + "\n" + FriendlyMessage::text(issue.message, FriendlyMessage::Context::item));
    return lines;
}

} // namespace quarnvel::AppsUpdateTexts
