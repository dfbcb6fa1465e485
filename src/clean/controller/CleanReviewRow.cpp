/*
 * Turns one category's items into review rows, folding the simulator's single-file logs into one
 * row that stands where the first of them stood.
 */
#include "clean/controller/CleanReviewRow.h"

#include <set>

namespace quarnvel {

std::vector<CleanReviewRow> CleanReviewRow::make(const std::vector<CleanItem> &items, const std::string &home)
{
    const std::string logFolder = home + "/Library/Logs/CoreSimulator";
    std::vector<CleanItem> candidates;
    for (const CleanItem &item : items) {
        // The length test keeps the index in bounds, and the slash test keeps out a sibling such
        // as "CoreSimulatorOld".
        if (item.category == CleanCategory::appCachesAndLogs && item.url.size() > logFolder.size()
            && item.url.starts_with(logFolder) && item.url[logFolder.size()] == '/' && item.fingerprint.size() == 1)
            candidates.push_back(item);
    }
    std::set<std::string> folded;
    // A lone log leaves folded empty, so it gets an ordinary row under its own name.
    if (candidates.size() >= 2) {
        for (const CleanItem &item : candidates)
            folded.insert(item.id);
    }

    std::vector<CleanReviewRow> rows;
    bool groupEmitted = false;
    for (const CleanItem &item : items) {
        if (!folded.contains(item.id)) {
            rows.push_back({item.id, item.url, item.displayName, {item}});
        } else if (!groupEmitted) {
            rows.push_back({"log-group:" + logFolder, logFolder, "iOS Simulator logs", candidates});
            groupEmitted = true;
        }
    }
    return rows;
}

} // namespace quarnvel
