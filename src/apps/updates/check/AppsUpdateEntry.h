#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/updates/check/AppsUpdateEnums.h"
#include "apps/updates/check/AppsUpdateSource.h"

#include <optional>
#include <string>

namespace quarnvel {

// The update state of one application, as one check found it.
struct AppsUpdateEntry {
    std::string id; // the application's id
    AppsApplication application;
    AppsUpdateChannel channel = AppsUpdateChannel::unknown;
    AppsUpdateCheckStatus status = AppsUpdateCheckStatus::unknown;
    std::optional<std::string> installedVersion;
    std::optional<std::string> availableVersion;
    std::optional<AppsUpdateSource> source;
    std::optional<std::string> releaseNotes;
    std::optional<std::string> message;

    // Homebrew, Flatpak or the Debian package manager upgrades it, or the direct installer takes it.
    [[nodiscard]] bool canUpdateInApp() const;
    [[nodiscard]] std::string primaryActionTitle() const;

    bool operator==(const AppsUpdateEntry &) const = default;
};

} // namespace quarnvel
