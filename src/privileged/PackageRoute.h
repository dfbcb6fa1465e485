#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// One change of the system's package managers that needs root.
struct PackageRouteRequest {
    enum class Action {
        removePackage, // apt-get remove of one Debian package and what the review showed goes with it
        upgradePackage, // apt-get install --only-upgrade of one Debian package
        refreshLists, // apt-get update
        uninstallSystemFlatpak, // flatpak uninstall --system of one application id
        updateSystemFlatpak, // flatpak update --system of one application id
    };
    Action action = Action::removePackage;
    std::string name; // the package or Flatpak id; empty for refreshLists
    // removePackage: the packages the reviewed simulation removes. Root simulates again and
    // refuses unless it removes exactly these.
    std::vector<std::string> reviewedRemovals;

    bool operator==(const PackageRouteRequest &) const = default;
};

// What the route answered.
struct PackageRouteAnswer {
    enum class Kind { done, declined, noPrompt, refused, failed };
    Kind kind = Kind::failed;
    std::string reason; // the sentence the page shows when not done
    std::vector<std::string> lines; // the package manager's own output lines

    bool operator==(const PackageRouteAnswer &) const = default;
};

// What `apt-get -s remove <package>` says would happen, read as the user before the review.
struct PackageRemovalSimulation {
    std::vector<std::string> removed; // every package the removal takes, the named one included
    std::optional<std::string> refusal; // why this package is never removed (essential, required, …)
    std::map<std::string, std::int64_t> installedKiB = {}; // each removed one's Installed-Size, as dpkg records it

    bool operator==(const PackageRemovalSimulation &) const = default;
};

// The package changes behind the one administrator prompt: a fixed root script that takes
// only its own argument forms and repeats every check as root before it acts.
class PackageRoute {
public:
    virtual ~PackageRoute() = default;

    // Simulates removing one package, as the user; nothing runs as root.
    [[nodiscard]] virtual PackageRemovalSimulation simulateRemoval(const std::string &package, std::stop_token stop) const = 0;
    // Blocks for the prompt and the change. The stop ends a prompt still waiting.
    [[nodiscard]] virtual PackageRouteAnswer perform(const PackageRouteRequest &request, std::stop_token stop) const = 0;

    [[nodiscard]] static std::shared_ptr<const PackageRoute> production();
};

} // namespace quarnvel
