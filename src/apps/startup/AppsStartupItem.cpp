#include "apps/startup/AppsStartupItem.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "apps/inventory/AppsTextFolding.h"
#include "apps/startup/AppsStartupText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>

namespace quarnvel {

namespace {

bool matchesQuery(const AppsStartupItem &item, const std::string &foldedQuery)
{
    const std::string texts[] = {item.displayName, item.label.value_or(""), item.url.value_or(""),
        item.associatedAppURL ? lastPathComponent(*item.associatedAppURL) : std::string()};
    return std::any_of(std::begin(texts), std::end(texts),
        [&](const std::string &text) { return startupCaseFolded(text).find(foldedQuery) != std::string::npos; });
}

bool passesFilter(const AppsStartupItem &item, AppsStartupFilter filter)
{
    switch (filter) {
    case AppsStartupFilter::all:
        return true;
    case AppsStartupFilter::enabled:
        return item.status == AppsStartupStatus::enabled;
    case AppsStartupFilter::manageable:
        return item.canToggle || item.canRemove;
    case AppsStartupFilter::running:
        return item.runningPID.has_value();
    case AppsStartupFilter::error:
        return item.programMissing || (item.lastExitCode && *item.lastExitCode != 0);
    case AppsStartupFilter::settings:
        return item.keepReason == "Manage in System Settings" || item.source == AppsStartupSource::backgroundTask;
    }
    return false;
}

bool beginsWithAny(const std::string &path, const std::vector<std::string> &prefixes)
{
    return std::any_of(
        prefixes.begin(), prefixes.end(), [&](const std::string &prefix) { return path.starts_with(prefix); });
}

} // namespace

std::string AppsStartupItem::detail() const
{
    std::string text(detailText(kind));
    if (keepReason)
        text += " · " + *keepReason;
    if (programMissing)
        text += " · Its program is gone";
    return text;
}

std::vector<AppsStartupItem> AppsStartupScanResult::filtered(std::string_view query, AppsStartupFilter filter) const
{
    const std::string folded = startupCaseFolded(trimmedText(query));
    std::vector<AppsStartupItem> kept;
    for (const AppsStartupItem &item : items) {
        if ((folded.empty() || matchesQuery(item, folded)) && passesFilter(item, filter))
            kept.push_back(item);
    }
    return kept;
}

AppsStartupScanResult AppsStartupScanResult::removing(
    const std::set<std::string> &appURLs, const FileExists &fileExists) const
{
    if (appURLs.empty())
        return *this;
    std::set<std::string> standardized;
    std::vector<std::string> prefixes;
    for (const std::string &url : appURLs) {
        standardized.insert(AppsFS::standardizedPath(url));
        prefixes.push_back(appendingPath(AppsFS::standardizedPath(url), ""));
    }
    AppsStartupScanResult result = *this;
    result.items.clear();
    for (const AppsStartupItem &item : items) {
        if (item.url && !fileExists(*item.url))
            continue;
        if (!item.associatedAppURL) {
            result.items.push_back(item);
            continue;
        }
        const std::string app = AppsFS::standardizedPath(*item.associatedAppURL);
        const bool belongs = standardized.contains(app) || beginsWithAny(app, prefixes);
        if (belongs && (!item.url || beginsWithAny(AppsFS::standardizedPath(*item.url), prefixes)))
            continue;
        result.items.push_back(item);
    }
    return result;
}

bool AppsStartupScanResult::defaultFileExists(const std::string &path)
{
    return sys::statAt(AT_FDCWD, path).has_value();
}

} // namespace quarnvel
