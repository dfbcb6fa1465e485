#include "apps/updates/check/AppsUpdateScanResult.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsTextFolding.h"

namespace quarnvel {

namespace {

bool matches(const AppsApplication &application, const std::string &foldedQuery)
{
    const auto holds = [&](std::string_view text) {
        return foldedForSearch(text).find(foldedQuery) != std::string::npos;
    };
    if (holds(application.displayName) || holds(application.bundleID.value_or("")))
        return true;
    for (const std::string &name : application.searchNames) {
        if (holds(name))
            return true;
    }
    return false;
}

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
        return entry.status == AppsUpdateCheckStatus::available && !entry.canUpdateInApp();
    case AppsUpdateFilter::unknown:
        return entry.status == AppsUpdateCheckStatus::unknown || entry.status == AppsUpdateCheckStatus::failed;
    }
    return false;
}

} // namespace

AppsUpdateScanResult AppsUpdateScanResult::removing(const std::set<std::string> &appURLs) const
{
    AppsUpdateScanResult result = *this;
    result.entries.clear();
    for (const AppsUpdateEntry &entry : entries) {
        if (!appURLs.contains(AppsFS::standardizedPath(entry.application.url)))
            result.entries.push_back(entry);
    }
    return result;
}

std::vector<AppsUpdateEntry> AppsUpdateScanResult::filtered(std::string_view query, AppsUpdateFilter filter) const
{
    const std::string foldedQuery = foldedForSearch(query);
    std::vector<AppsUpdateEntry> kept;
    for (const AppsUpdateEntry &entry : entries) {
        if (!query.empty() && !matches(entry.application, foldedQuery))
            continue;
        if (passes(entry, filter))
            kept.push_back(entry);
    }
    return kept;
}

} // namespace quarnvel
