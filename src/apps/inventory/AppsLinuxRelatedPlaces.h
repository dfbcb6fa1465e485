#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsAssociationRules.h"
#include "apps/inventory/AppsConfiguration.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// Where a Linux application's related data is: its names below the config and data
// folders (app data), the cache folder (cache) and the state folder (logs), its Flatpak
// folder ~/.var/app/<id> (container), and the user's autostart entries and systemd user
// services that start it (starts at login). Protected places are never candidates.
struct AppsLinuxRelatedPlaces {
    AppsLinuxRelatedPlaces() = delete;

    // The candidates of an application with an origin, folders in name order, then the
    // startup files; a startup folder that cannot be read adds an issue.
    [[nodiscard]] static std::vector<AppsAssociationCandidate> candidates(const AppsApplication &app,
        const AppsInventoryResult &inventory, const AppsConfiguration &configuration, std::vector<AppsIssue> &issues);
    // The type a related-data path of this kind must have when it is one of these places.
    [[nodiscard]] static std::optional<std::uint32_t> expectedType(
        const std::string &path, AppsAssociatedKind kind, const AppsConfiguration &configuration);
};

} // namespace quarnvel
