#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsError.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

struct AppsConfiguration;

// Another desktop entry of the package a candidate comes from: one package is one
// application, so its entries share the first one's row, its size and its removal.
struct AppsLinuxCompanion {
    std::string url;
    std::optional<std::string> bundleID;
    std::string displayName;
    std::vector<std::string> programs;

    bool operator==(const AppsLinuxCompanion &) const = default;
};

// A Linux application found by its desktop entry and resolved to what installed it. The
// inspection measures it, looks whether it runs and decides its restriction.
struct AppsLinuxCandidate {
    AppsApplication app; // identity, names, version, origin; a Debian package's size too
    std::optional<std::string> measured; // the tree whose size and snapshot it has; none: its size is known
    std::vector<std::string> programs; // its programs with every link resolved, to tell it running
    bool uninstallable = true; // false: nothing we can remove installed it
    std::vector<AppsLinuxCompanion> companions; // the package's other entries

    bool operator==(const AppsLinuxCandidate &) const = default;
};

struct AppsLinuxDiscovery {
    std::vector<AppsLinuxCandidate> candidates;
    std::vector<AppsIssue> issues;
    bool stopped = false;
};

// The applications of the configuration's Linux places: every shown desktop entry once,
// resolved to a Flatpak, a Debian package, an AppImage or a program in the home, else kept
// as one nothing removable installed; then each AppImage of the AppImage folders no entry starts.
[[nodiscard]] AppsLinuxDiscovery discoverLinuxApplications(
    const AppsConfiguration &configuration, std::stop_token stop);

// The candidate measured (when measure), its running state and restriction decided, as a
// bundle's inspection does; the measurement's issues are added to issues. Fails only when cancelled.
[[nodiscard]] AppsResult<AppsApplication> inspectLinuxApplication(const AppsLinuxCandidate &candidate,
    const AppsConfiguration &configuration, bool measure, std::vector<AppsIssue> &issues, std::stop_token stop);

} // namespace quarnvel
