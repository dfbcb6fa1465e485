#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

struct FlatpakInstallations;

// The outside facts and bounds of one supplemental discovery. The functions are
// called from the discovery's thread at the moment of each test.
struct CleanSupplementalEnvironment {
    uid_t uid = 0; // must own every folder the catalogue enters
    std::function<std::chrono::system_clock::time_point()> now;
    std::optional<std::vector<std::string>> projectSearchRoots;
    // Nothing when the installed state could not be confirmed.
    std::function<std::optional<bool>(const std::string &bundleID)> applicationIsInstalled;
    std::function<std::set<std::string>()> activeBundleIDs;
    std::int64_t maximumEntries = 50'000;
    std::int64_t maximumDepth = 8;
    std::int64_t maximumMetadataBytes = 1'048'576;

    // The real user, the system clock, the running applications of this session and those
    // installed for the home folder.
    [[nodiscard]] static CleanSupplementalEnvironment production(
        const std::string &home, std::vector<std::string> projectSearchRoots = {});
    // The same with the given Flatpak installations.
    [[nodiscard]] static CleanSupplementalEnvironment production(
        const std::string &home, std::vector<std::string> projectSearchRoots, const FlatpakInstallations &flatpaks);
};

} // namespace quarnvel
