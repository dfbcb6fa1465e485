/*
 * Turns a startup scan into what a list can show: a detail line for an item, folded search texts,
 * the items that pass a query and filter, and a result without the items of removed applications.
 * listKeys folds the texts once, and filteredPositions then pairs those keys with the items by
 * index, so both must come from the same result in the same order. filtered runs the two steps in
 * one call. The scan methods are const, and removing works on a copy.
 */
#include "apps/startup/AppsStartupItem.h"

#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsPathNames.h"
#include "foundation/TextFolding.h"
#include "apps/startup/AppsStartupText.h"
#include "foundation/PrivateTrashFolder.h"
#include "platform/PathText.h"
#include "platform/Sys.h"

#include <algorithm>
#include <fcntl.h>
#include <stdexcept>

namespace quarnvel {

namespace {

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
        // A job that has never reported an exit has no code and is no error, and neither is code
        // 0; a code of 78, say, is one.
        return item.programMissing || (item.lastExitCode && *item.lastExitCode != 0);
    case AppsStartupFilter::settings:
        // The reason is compared word for word, so whoever sets this keep reason must use exactly
        // this text.
        return item.keepReason == "Manage in startup settings" || item.source == AppsStartupSource::backgroundTask;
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
    std::string text(entry && entry->system ? "Background service, comes with the system" : detailText(kind));
    if (keepReason)
        text += " · " + *keepReason;
    // A missing program outranks an unchecked one, so at most one of the two notes is added.
    if (programMissing)
        text += " · Its program is gone";
    else if (programUnchecked)
        text += " · Its program could not be checked";
    return text;
}

std::vector<AppsListKeys> AppsStartupScanResult::listKeys() const
{
    std::vector<AppsListKeys> keys;
    keys.reserve(items.size());
    for (const AppsStartupItem &item : items) {
        AppsListKeys &prepared = keys.emplace_back();
        for (const std::string &text : {item.displayName, item.label.value_or(""), item.url.value_or(""),
                 item.associatedAppURL ? lastPathComponent(*item.associatedAppURL) : std::string()})
            prepared.searchTexts.push_back(startupCaseFolded(text));
    }
    return keys;
}

std::vector<std::size_t> AppsStartupScanResult::filteredPositions(
    std::string_view query, AppsStartupFilter filter, const std::vector<AppsListKeys> &keys) const
{
    // Positions are only meaningful against these items. The size check catches keys from a longer
    // or shorter list, while the caller vouches for equal order.
    if (keys.size() != items.size())
        throw std::invalid_argument("list keys of another startup result");
    const std::string folded = startupCaseFolded(trimmedText(query));
    std::vector<std::size_t> kept;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if ((folded.empty() || keys[i].matches(folded)) && passesFilter(items[i], filter))
            kept.push_back(i);
    }
    return kept;
}

std::vector<AppsStartupItem> AppsStartupScanResult::filtered(std::string_view query, AppsStartupFilter filter) const
{
    std::vector<AppsStartupItem> kept;
    for (const std::size_t i : filteredPositions(query, filter, listKeys()))
        kept.push_back(items[i]);
    return kept;
}

AppsStartupScanResult AppsStartupScanResult::removing(
    const std::set<std::string> &appURLs, const FileExists &fileExists) const
{
    // With nothing removed the copy is complete: fileExists is not asked, so items whose file is
    // gone stay too.
    if (appURLs.empty())
        return *this;
    std::set<std::string> standardized;
    std::vector<std::string> prefixes;
    for (const std::string &url : appURLs) {
        standardized.insert(path::standardized(url));
        prefixes.push_back(appendingPath(path::standardized(url), ""));
    }
    AppsStartupScanResult result = *this;
    result.items.clear();
    for (const AppsStartupItem &item : items) {
        // This applies whichever application the item belongs to; an item without a url has no
        // file to ask about.
        if (item.url && !fileExists(*item.url))
            continue;
        if (!item.associatedAppURL) {
            result.items.push_back(item);
            continue;
        }
        const std::string app = path::standardized(*item.associatedAppURL);
        const bool belongs = standardized.contains(app) || beginsWithAny(app, prefixes);
        // An item of a removed application goes if it has no file of its own or its file matches
        // an application prefix. A property list kept elsewhere, such as in a LaunchAgents folder,
        // stays listed while it still exists.
        if (belongs && (!item.url || beginsWithAny(path::standardized(*item.url), prefixes)))
            continue;
        result.items.push_back(item);
    }
    return result;
}

bool AppsStartupScanResult::defaultFileExists(const std::string &path)
{
    return sys::statAt(AT_FDCWD, path).has_value();
}

std::string AppsStartupPlan::trashFolder() const
{
    return privateTrashFolderName("Quarnvel-Startup-", id, item.id);
}

} // namespace quarnvel
