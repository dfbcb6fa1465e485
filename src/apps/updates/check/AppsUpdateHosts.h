#pragma once

#include <string>

namespace quarnvel {

// The outside services' hosts, one setting each, so tests can point them elsewhere.
struct AppsUpdateHosts {
    std::string appStoreLookup; // the store's lookup service, also the host of store hand-offs
    std::string appStoreWeb; // the store's product pages
    std::string codeHosting; // releases of "github" Electron updaters
    std::string caskCatalog; // the public cask catalogue
    std::string builtInFeed; // the static-content host of the one application with a built-in appcast

    [[nodiscard]] static AppsUpdateHosts production()
    {
        return {"itunes.apple.com", "apps.apple.com", "github.com", "formulae.brew.sh", "persistent.oaistatic.com"};
    }

    bool operator==(const AppsUpdateHosts &) const = default;
};

} // namespace quarnvel
