#pragma once

#include "apps/updates/check/AppsUpdateEnums.h"
#include "apps/updates/check/AppsUpdateURL.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quarnvel {

// Where an update comes from and how it is reached; each kind fills only its own fields.
struct AppsUpdateSource {
    AppsUpdateSourceKind kind = AppsUpdateSourceKind::homebrew;
    std::optional<std::string> brewToken;
    std::optional<std::string> brewPath; // the Homebrew executable, a file path
    std::optional<std::int64_t> appStoreID;
    std::optional<AppsUpdateURL> feedURL;
    std::optional<AppsUpdateURL> downloadURL;
    std::optional<AppsUpdateURL> homepage;
    std::optional<std::string> appURL; // the installed bundle, a file path
    std::optional<std::string> artifactSHA256;
    std::optional<std::string> installedBuildVersion;
    std::optional<std::string> availableBuildVersion;

    // Where the user goes when the program does not install the update: the store's page of
    // the app (on the lookup host), else the homepage, else the bundle itself.
    [[nodiscard]] std::optional<std::string> handoffURL(const std::string &appStoreLookupHost) const;

    bool operator==(const AppsUpdateSource &) const = default;
};

} // namespace quarnvel
