#pragma once

#include "apps/inventory/AppsEnums.h"
#include "apps/inventory/AppsFileRecord.h"
#include "apps/inventory/AppsLinuxOrigin.h"
#include "apps/inventory/AppsSizeMeasurement.h"
#include "foundation/Date.h"
#include "foundation/Uuid.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// Why a running application can't be uninstalled: its row's words, and the same naming the
// app ("Quit XTerm before uninstalling it.") where the row alone doesn't say which one runs.
inline constexpr const char *quitThisApp = "Quit this app before uninstalling it.";
[[nodiscard]] std::string quitBeforeUninstalling(const std::string &name);
// Whether text is one of the two, whatever the app's name holds.
[[nodiscard]] bool isQuitSentence(std::string_view text);

// One installed application.
struct AppsApplication {
    std::string id; // the bundle's standardized path, unique within one inventory
    std::string url; // the bundle as discovered
    std::string displayName; // the bundle's file name without its extension
    std::vector<std::string> searchNames;
    std::optional<std::string> bundleID;
    std::optional<std::string> version;
    AppsSizeMeasurement size;
    std::optional<Date> lastUsed;
    bool lastUsedKnown = false; // whether the platform records use at all; else no date means never opened
    std::optional<Date> installedAt;
    AppsSource source = AppsSource::applications;
    std::optional<std::string> restriction; // why it cannot be uninstalled
    bool isRunning = false;
    bool metadataIsComplete = false;
    std::optional<std::string> metadataDigest; // SHA-256 of the Info.plist, lower-case hex
    AppsSnapshot snapshot;
    std::optional<AppsLinuxOrigin> origin; // a Linux application's entry and installer

    [[nodiscard]] bool allowsRemoval() const;

    bool operator==(const AppsApplication &) const = default;
};

// What the list order reads of one application, prepared once per inventory: its folded
// identifier and names, which a search looks in, and its name's collation key.
struct AppsListKeys {
    std::vector<std::string> searchTexts;
    std::string nameKey;

    // Whether the folded query occurs in one of the search texts.
    [[nodiscard]] bool matches(std::string_view foldedQuery) const;
};

// One inventory of installed applications.
struct AppsInventoryResult {
    Uuid id = Uuid::random(); // new per scan, cache load and copy
    std::vector<AppsApplication> apps;
    std::vector<AppsIssue> issues;
    Date completedAt {};
    bool isComplete = false;
    bool ownerInventoryIsComplete = false; // every place that may hold an owner of related data was covered
    std::vector<std::string> coverageNotes;

    // The list as shown: the applications whose identifier or names hold the folded query,
    // in the chosen order with ties broken by id.
    [[nodiscard]] std::vector<AppsApplication> filtered(std::string_view query, AppsSort sort, bool ascending) const;
    // The same over keys prepared beforehand, so that a search typed letter by letter folds
    // and collates every name once.
    [[nodiscard]] std::vector<AppsApplication> filtered(
        std::string_view query, AppsSort sort, bool ascending, const std::vector<AppsListKeys> &keys) const;
    // Each application's keys, in list order.
    [[nodiscard]] std::vector<AppsListKeys> listKeys() const;
    // A copy under a new id without the applications at these paths (compared as given).
    [[nodiscard]] AppsInventoryResult removing(const std::set<std::string> &appURLs) const;
};

// One progress report of the inventory scan and the related-data collection.
struct AppsScanProgress {
    std::string currentPath;
    std::int64_t discoveredApps = 0; // meaning stated by each sender
    std::int64_t measuredBytes = 0;

    bool operator==(const AppsScanProgress &) const = default;
};

} // namespace quarnvel
