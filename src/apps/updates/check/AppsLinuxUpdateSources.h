#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/updates/check/AppsDebianPackages.h"
#include "apps/updates/check/AppsFlatpakUpdates.h"
#include "apps/updates/check/AppsUpdateEntry.h"
#include "apps/updates/check/AppsUpdateEnvironment.h"
#include "apps/updates/check/AppsUpdateHosts.h"

#include <optional>
#include <stop_token>
#include <vector>

namespace quarnvel {

// What the Linux installers said in one scan, each asked once and only when an application
// of the inventory needs it: Flatpak's pending updates per installation, and the local
// package database.
struct AppsLinuxUpdateSources {
    std::optional<AppsUpdateResult<std::vector<AppsFlatpakUpdate>>> userFlatpaks;
    std::optional<AppsUpdateResult<std::vector<AppsFlatpakUpdate>>> systemFlatpaks;
    std::optional<AppsUpdateResult<AppsDebianUpgrades>> debian;

    static constexpr double flatpakTimeout = 120;

    // Fails only when cancelled; what a source could not answer is kept as its failure.
    [[nodiscard]] static AppsUpdateResult<AppsLinuxUpdateSources> query(const AppsUpdateEnvironment &environment,
        const std::vector<AppsApplication> &applications, std::stop_token stop);
    // The `flatpak remote-ls` command of one installation.
    [[nodiscard]] static AppsUpdateCommand flatpakQuery(const AppsUpdateEnvironment &environment, bool system);

    // The entry of an application with a Linux origin; an error for a source that failed.
    [[nodiscard]] AppsUpdateResult<AppsUpdateEntry> entry(
        const AppsApplication &application, const AppsUpdateHosts &hosts) const;
    // Where a failed check of this application is listed.
    [[nodiscard]] static AppsUpdateChannel channel(const AppsLinuxOrigin &origin);
    // The Debian lists were read and are older than a day.
    [[nodiscard]] bool packageListsAreStale(Date now) const;
};

} // namespace quarnvel
