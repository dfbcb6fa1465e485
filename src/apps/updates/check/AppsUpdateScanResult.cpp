/*
 * Answers questions about the outcome of one update check: why nothing was reached, what remains
 * once some apps are taken out, and which entries match a search and a filter. For searching,
 * listKeys folds the names once, filteredPositions tests them against the folded query, and
 * filtered joins the two and copies the entries. Keys and entries are paired by index alone, so
 * keys must be prepared again whenever the entries change.
 */
#include "apps/updates/check/AppsUpdateScanResult.h"

#include "apps/inventory/AppsFS.h"
#include "foundation/TextFolding.h"
#include "foundation/NameCollation.h"
#include "platform/PathText.h"

#include <algorithm>
#include <stdexcept>

namespace quarnvel {

namespace {

bool passes(const AppsUpdateEntry &entry, AppsUpdateFilter filter)
{
    switch (filter) {
    case AppsUpdateFilter::all:
        return true;
    case AppsUpdateFilter::outdated:
        return entry.status == AppsUpdateCheckStatus::available;
    case AppsUpdateFilter::upToDate:
        return entry.status == AppsUpdateCheckStatus::upToDate;
    case AppsUpdateFilter::homebrew:
        return entry.channel == AppsUpdateChannel::homebrew;
    case AppsUpdateFilter::external:
        // A subset of outdated: an available update that the program can't install itself passes
        // both filters.
        return entry.status == AppsUpdateCheckStatus::available && !entry.canUpdateInApp();
    case AppsUpdateFilter::unknown:
        // A failed check is listed with the unknown ones, as neither says whether an update
        // exists.
        return entry.status == AppsUpdateCheckStatus::unknown || entry.status == AppsUpdateCheckStatus::failed;
    }
    return false;
}

} // namespace

std::optional<std::string> AppsUpdateScanResult::unreachedReason() const
{
    const bool answered = std::ranges::any_of(entries, [](const AppsUpdateEntry &entry) {
        return entry.status == AppsUpdateCheckStatus::available || entry.status == AppsUpdateCheckStatus::upToDate;
    });
    // One verdict on an app or one formula update is enough to count as reached, even beside
    // issues. The empty test also guards front() below.
    if (answered || !brewFormulaUpdates.empty() || issues.empty())
        return std::nullopt;
    return issues.front().message;
}

AppsUpdateScanResult AppsUpdateScanResult::removing(const std::set<std::string> &appURLs) const
{
    // Copying everything first carries the formula updates and issues over; only the entries are
    // rebuilt, in their old order.
    AppsUpdateScanResult result = *this;
    result.entries.clear();
    for (const AppsUpdateEntry &entry : entries) {
        // Only the entry's side is standardized here, so the caller's set must already hold paths
        // in that form.
        if (!appURLs.contains(path::standardized(entry.application.url)))
            result.entries.push_back(entry);
    }
    return result;
}

std::vector<AppsListKeys> AppsUpdateScanResult::listKeys() const
{
    const NameCollation collation;
    std::vector<AppsListKeys> keys;
    keys.reserve(entries.size());
    for (const AppsUpdateEntry &entry : entries) {
        const AppsApplication &application = entry.application;
        AppsListKeys &prepared = keys.emplace_back();
        prepared.searchTexts.push_back(foldedForSearch(application.displayName));
        // A missing bundle ID still takes its place in the list, so the further names start at
        // index 2 for every entry.
        prepared.searchTexts.push_back(foldedForSearch(application.bundleID.value_or(std::string {})));
        for (const std::string &name : application.searchNames)
            prepared.searchTexts.push_back(foldedForSearch(name));
        prepared.nameKey = collation.key(application.displayName);
    }
    return keys;
}

std::vector<std::size_t> AppsUpdateScanResult::filteredPositions(
    std::string_view query, AppsUpdateFilter filter, const std::vector<AppsListKeys> &keys) const
{
    // Only the counts are compared, so the caller must pass keys made from these very entries in
    // this order.
    if (keys.size() != entries.size())
        throw std::invalid_argument("list keys of another update result");
    const std::string foldedQuery = foldedForSearch(query);
    std::vector<std::size_t> kept;
    kept.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // An empty query skips the text match, leaving the filter alone to decide. Positions come
        // out ascending, in entry order.
        if (!query.empty() && !keys[i].matches(foldedQuery))
            continue;
        if (passes(entries[i], filter))
            kept.push_back(i);
    }
    return kept;
}

std::vector<AppsUpdateEntry> AppsUpdateScanResult::filtered(std::string_view query, AppsUpdateFilter filter) const
{
    std::vector<AppsUpdateEntry> kept;
    // The keys are built anew on each call; a caller that filters repeatedly can keep the result
    // of listKeys() and use filteredPositions() directly.
    for (const std::size_t i : filteredPositions(query, filter, listKeys()))
        kept.push_back(entries[i]);
    return kept;
}

} // namespace quarnvel
