#pragma once

#include "clean/engine/CleanKinds.h"
#include "clean/engine/CleanTreeFingerprint.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

// One cleanable item as offered for review.
struct CleanItem {
    std::string id; // category text, ":", the item's path
    std::string url;
    std::string displayName;
    CleanCategory category = CleanCategory::appCachesAndLogs;
    std::int64_t allocatedBytes = 0;
    std::int64_t logicalBytes = 0;
    std::int64_t fileCount = 0;
    CleanSafety safety = CleanSafety::recommended;
    std::vector<std::string> reasons;
    std::set<std::string> ownerBundleIDs;
    bool allowsRemoval = true;
    CleanTreeFingerprint fingerprint;
    CleanOwnerPolicy ownerPolicy = CleanOwnerPolicy::inferFromPath;
    bool isSimulatorGenerated = false;
    CleanLinkPolicy linkPolicy = CleanLinkPolicy::reject;
    std::optional<CleanSupplementalKind> supplementalKind;
    bool emptyInPlace = false;
    std::optional<std::int64_t> reportedBytes;

    // The size shown and counted for the item.
    [[nodiscard]] std::int64_t displayBytes() const { return reportedBytes.value_or(allocatedBytes); }

    bool operator==(const CleanItem &) const = default;
};

// Sum of the items' display sizes, saturated at the signed 64-bit range.
[[nodiscard]] std::int64_t displayBytes(const std::vector<CleanItem> &items);

} // namespace quarnvel
