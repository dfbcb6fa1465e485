#pragma once

#include "clean/engine/CleanKinds.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace quarnvel {

// The rules of a log folder.
struct CleanLogPolicy {
    double minimumAge = 0; // seconds: older logs are offered for removal
    std::int64_t maximumFiles = 0; // cap on old logs and, separately, on recent large ones
    std::int64_t recentLargeFileThreshold = 0; // bytes: a younger log this large is emptied in place

    bool operator==(const CleanLogPolicy &) const = default;
};

// One location a scan inspects.
struct CleanScanRoot {
    std::string url; // absolute path
    CleanCategory category = CleanCategory::appCachesAndLogs;
    std::optional<std::string> displayName;
    CleanSafety safety = CleanSafety::recommended;
    std::set<std::string> ownerBundleIDs;
    bool allowsRemoval = true;
    bool enumerateChildren = false;
    std::optional<CleanLogPolicy> logPolicy;
    std::set<std::string> generatedDirectoryNames;
    CleanOwnerPolicy ownerPolicy = CleanOwnerPolicy::inferFromPath;
    bool isSimulatorGenerated = false;
    CleanLinkPolicy linkPolicy = CleanLinkPolicy::reject;
    bool directoryChildrenOnly = false;
    std::optional<CleanSupplementalKind> supplementalKind;

    bool operator==(const CleanScanRoot &) const = default;
};

} // namespace quarnvel
