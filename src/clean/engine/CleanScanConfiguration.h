#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanScanRoot.h"
#include "clean/engine/CleanSupplementalEnvironment.h"
#include "foundation/CacheRemovalMode.h"
#include "platform/HomePlaces.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace quarnvel {

// Everything one scan is given.
struct CleanScanConfiguration {
    std::string home; // canonical (NoFollowFS::canonicalHome)
    XdgHomes xdg; // where the scan finds the Linux places; empty folders are their defaults below home
    std::string trashFolder; // the home Trash, resolved; empty: ~/.local/share/Trash
    uid_t uid = ::getuid(); // the account whose own data may be selected
    std::set<std::string> activeBundleIDs;
    std::vector<CleanScanRoot> roots; // in inspection order
    std::int64_t maximumEntries = 300'000;
    bool includesSimulatorCatalog = true;
    std::int64_t maximumTotalEntries = 2'400'000;
    bool includesEmptyCandidates = false;
    bool includesSupplementalCatalog = true;
    std::optional<CleanSupplementalEnvironment> supplementalEnvironment;
    CacheRemovalMode cacheRemovalMode = CacheRemovalMode::trash;
    unsigned workers = 4; // targets measured at once; the result is the same for any number

    // A Clean scan of the current account: canonical home from the password database, the
    // running applications, the built-in locations and the production limits.
    [[nodiscard]] static CleanResult<CleanScanConfiguration> production(
        std::vector<std::string> projectSearchRoots, CacheRemovalMode cacheRemovalMode);

    // The built-in locations below home as they are named, in the order the scan and
    // removal match them.
    [[nodiscard]] static std::vector<CleanScanRoot> defaultRoots(const std::string &home);
    // The same rows where a Linux home keeps them: a row Linux has no place for is left
    // out, one that lands on an earlier row's place is that row, and the logs are those of
    // each log folder.
    [[nodiscard]] static std::vector<CleanScanRoot> defaultRoots(const HomePlaces &places);

    [[nodiscard]] HomePlaces places() const { return HomePlaces::forHome(home, xdg); }
};

} // namespace quarnvel
