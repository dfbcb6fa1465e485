#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsConfiguration.h"
#include "apps/updates/check/AppsUpdateBrewRecord.h"
#include "apps/updates/check/AppsUpdateCatalogRecord.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/check/AppsUpdateHosts.h"
#include "apps/updates/check/AppsUpdateProgress.h"
#include "apps/updates/check/AppsUpdateScanResult.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string_view>

namespace quarnvel {

// Called from the scanning thread with each new progress value; keep only the newest.
using AppsUpdateProgressCallback = std::function<void(const AppsUpdateProgress &)>;

// Checks every application of one inventory for a newer version. Keeps nothing between
// scans; reaches the outside only through the environment. Blocking: run it off the main thread.
struct AppsUpdateScanner {
    AppsConfiguration configuration;
    AppsUpdateEnvironment environment;
    AppsUpdateHosts hosts = AppsUpdateHosts::production();

    static constexpr double brewTimeout = 120;
    static constexpr std::int64_t catalogCap = 33'554'432;
    static constexpr std::size_t concurrentChecks = 4;
    // The one application whose appcast is known without its Info.plist naming one.
    static constexpr std::string_view builtInFeedBundleID = "com.openai.codex";

    // One entry per application in inventory order, the outdated formulae and every problem
    // as an issue. Fails only for a refused context, duplicate identities or cancellation;
    // a cancelled scan returns no partial result and leaves no check running.
    [[nodiscard]] AppsUpdateResult<AppsUpdateScanResult> scan(const AppsInventoryResult &inventory,
        const AppsUpdateProgressCallback &progress, std::stop_token stop = {}) const;

    // The one source that decides this application's entry, tried in a fixed order.
    [[nodiscard]] AppsUpdateResult<AppsUpdateEntry> check(const AppsApplication &application,
        const std::optional<AppsUpdateBrewRecord> &brew, const std::optional<AppsUpdateCatalogRecord> &catalog,
        std::stop_token stop = {}) const;
    // Where a failed check of this application is listed.
    [[nodiscard]] AppsUpdateChannel channel(const AppsApplication &application) const;

    [[nodiscard]] std::string catalogAddress() const;
    [[nodiscard]] std::string builtInFeedAddress() const;
};

} // namespace quarnvel
