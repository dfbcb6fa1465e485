#pragma once

#include "apps/inventory/AppsDebianStanzaReader.h"
#include "apps/updates/check/AppsUpdateError.h"
#include "foundation/Date.h"

#include <map>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>

namespace quarnvel {

// One installed package and what the lists offer for it.
struct AppsDebianUpgrade {
    std::string architecture;
    std::string installedVersion;
    std::optional<std::string> candidateVersion; // set only when newer than the installed one

    bool operator==(const AppsDebianUpgrade &) const = default;
};

// What the local package database says of some packages, read without any network: the
// installed version from dpkg's status, and apt's candidate of the same architecture from
// its lists under the default priorities, as `apt list --upgradable` reports it.
struct AppsDebianUpgrades {
    std::map<std::string, AppsDebianUpgrade> packages; // installed ones only, by name
    std::optional<Date> listsUpdatedAt; // the newest list file; nothing without lists
    // Why the lists offer nothing when they were missing or could not be read; no candidate is set then.
    std::optional<std::string> listsUnreadable;

    static constexpr std::string_view statusFile = "/var/lib/dpkg/status";
    static constexpr std::string_view listsFolder = "/var/lib/apt/lists";

    // Below root ("" on the real system).
    [[nodiscard]] static AppsUpdateResult<AppsDebianUpgrades> read(
        const std::string &root, const std::set<std::string> &names, std::stop_token stop = {});
    // Whether lists this old need refreshing before their answer counts.
    [[nodiscard]] bool listsAreStale(Date now) const;
};

} // namespace quarnvel
