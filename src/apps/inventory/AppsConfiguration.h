#pragma once

#include "apps/inventory/AppsEnums.h"
#include "apps/inventory/AppsLinuxPlaces.h"
#include "foundation/Date.h"
#include "platform/CodeSignature.h"
#include "platform/HomePlaces.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One running application: its bundle (when it has one), identifier and process.
struct AppsRunningApplication {
    std::optional<std::string> url; // bundle path
    std::optional<std::string> bundleID;
    std::int32_t processID = 0;
    std::optional<std::string> executable = std::nullopt; // the process's program, every link resolved

    bool operator==(const AppsRunningApplication &) const = default;
};

// The live look-ups of the Apps features. The functions may be called from any thread at once.
struct AppsEnvironment {
    std::function<Date()> now;
    std::function<std::vector<AppsRunningApplication>()> runningApplications;
    // The per-user cache folders "T", "C", "0" and "X" beside the resolved temporary folder.
    std::function<std::vector<std::string>()> darwinCacheRoots;
    // Empty where the platform keeps no record of use.
    std::function<std::optional<Date>(const std::string &path)> lastUsed;
    std::function<std::optional<Date>(const std::string &path)> installedAt;
    std::optional<std::string> selfApplicationURL; // never offered for removal
    std::vector<std::string> grantedContainerRoots; // empty in production
    CodeSignatureChecker codeSignatures;

    // selfApplication: the program's own bundle, if it runs from one.
    [[nodiscard]] static AppsEnvironment live(uid_t uid, std::optional<std::string> selfApplication);
    // The resolved temporary folder the Darwin cache roots sit beside.
    [[nodiscard]] static std::string resolvedTemporaryFolder();
};

// One approved folder in which applications are discovered and may be removed.
struct AppsInventoryRoot {
    std::string url; // directory path
    AppsSource source = AppsSource::applications;
    std::int64_t maximumDepth = 2; // folder levels a bundle may sit below the root
    bool resetsUtilitiesDepth = true; // "Utilities" directly below the root is no level

    bool operator==(const AppsInventoryRoot &) const = default;
    auto operator<=>(const AppsInventoryRoot &) const = default;
};

struct HomeLayout;

// The system-wide applications folder: the first inventory root, and the only parent under
// which a Homebrew cask's bundle counts as Homebrew's.
inline constexpr const char *appsSystemApplicationsFolder = "/Applications";

struct AppsConfiguration {
    std::string home;
    std::string trashFolder; // the home Trash; empty: the default below home
    XdgHomes xdg; // where a Linux application's related data is; empty ones are their defaults below home
    std::uint32_t uid = 0;
    std::vector<AppsInventoryRoot> roots;
    AppsLinuxPlaces linuxPlaces; // empty: no Linux applications are looked for
    AppsEnvironment environment;
    std::int64_t maximumDiscoveryEntries = 100'000;
    std::int64_t maximumEntriesPerItem = 500'000;
    std::int64_t maximumMetadataBytes = 1'048'576;
    std::int64_t maximumTreeDepth = 128;
    std::optional<std::string> fixtureRoot; // a test namespace "QuarnvelAppsFixture-<UUID>"

    // The account's home and folders; whether the process may use it is AppsFS::validateContext's call.
    [[nodiscard]] static AppsConfiguration production();
    // The same for the application's layout (its home and Trash); a home other than the
    // account's own is refused by that check, never read.
    [[nodiscard]] static AppsConfiguration production(const HomeLayout &layout);
    // The eight approved folders, in their fixed order.
    [[nodiscard]] static std::vector<AppsInventoryRoot> builtInRoots(const std::string &home);

    [[nodiscard]] bool isFixture() const { return fixtureRoot.has_value(); }
    // The home's Linux places under these XDG folders.
    [[nodiscard]] HomePlaces places() const { return HomePlaces::forHome(home, xdg); }
    // The Linux places of the account's session below this home.
    [[nodiscard]] static AppsLinuxPlaces productionLinuxPlaces(const std::string &home, const XdgHomes &xdg);

    // Home, uid and fixture (or "production"), then the sorted root paths and the Linux
    // places' folders, NUL-separated.
    // Results, caches and plans made under another identity are refused.
    [[nodiscard]] std::string namespaceIdentity() const;
};

} // namespace quarnvel
