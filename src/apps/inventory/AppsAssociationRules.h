#pragma once

#include "apps/inventory/AppsConfiguration.h"
#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsFS.h"
#include "apps/inventory/AppsFileRecord.h"

#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// One possible related-data location of a bundle identifier.
struct AppsAssociationCandidate {
    std::string url;
    AppsAssociatedKind kind = AppsAssociatedKind::appSupport;
    std::uint32_t rootType = 0; // the S_IFMT bits the object must have
    std::string evidence;
    AppsAssociationConfidence confidence = AppsAssociationConfidence::strong;
    bool sharedName = false; // found by a name another installed application has too

    bool operator==(const AppsAssociationCandidate &) const = default;
};

// The fixed table of related-data locations: only paths built from the exact, validated
// bundle identifier count, never a similar name. A Linux application's places are
// AppsLinuxRelatedPlaces'.
struct AppsAssociationRules {
    AppsAssociationRules() = delete;

    static constexpr std::int64_t maximumHashedBytes = 64 * 1024 * 1024;

    // The thirteen Library locations below home, in table order.
    [[nodiscard]] static std::vector<AppsAssociationCandidate> homeCandidates(
        const std::string &home, const std::string &bundleID);
    // "T", "C", "0" or "X" beside the resolved temporary folder (inside the fixture for a fixture).
    [[nodiscard]] static bool approvedDarwinRoot(const std::string &path, const AppsConfiguration &configuration);
    // The type a related-data path of this kind must have, or nothing when it is not one.
    // A Linux place counts for any identifier; a desktop id that is no bundle identifier
    // ("zed") has only those.
    [[nodiscard]] static std::optional<std::uint32_t> expectedType(const std::string &path, AppsAssociatedKind kind,
        const std::string &bundleID, const AppsConfiguration &configuration);

    // SHA-256 of an open private single-link regular file of at most 64 MiB.
    [[nodiscard]] static AppsResult<std::string> regularFileHash(
        int fd, std::uint32_t uid, std::stop_token stop = {}, const AppsReadObserver &observer = {});
    // The same for the file at path, pinned and checked against its reviewed record before and after.
    [[nodiscard]] static AppsResult<std::string> regularFileHash(const std::string &path,
        const AppsFileRecord &expected, std::uint32_t uid, std::stop_token stop = {},
        const AppsReadObserver &observer = {});
};

} // namespace quarnvel
