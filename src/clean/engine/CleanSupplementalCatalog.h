#pragma once

#include "clean/engine/CleanEngineError.h"
#include "clean/engine/CleanKinds.h"
#include "clean/engine/CleanScanConfiguration.h"
#include "clean/engine/CleanScanIssue.h"
#include "clean/engine/CleanScanRoot.h"
#include "clean/engine/CleanSupplementalEnvironment.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace quarnvel {

class InstalledApplications;

// Cleanable folders no fixed location can name: Codex temporary folders, package build
// folders in the user's project folders, pnpm, npm and device-log folders, and the
// containers of applications that are no longer installed. Every folder is reached
// from the home folder through descriptors, must belong to the user and is proven
// eligible again before it is scanned, planned or acted on.
struct CleanSupplementalCatalog {
    CleanSupplementalCatalog() = delete;

    using Environment = CleanSupplementalEnvironment;
    // Called before the location it names is inspected.
    using Progress = std::function<void(const std::string &url)>;

    enum class AgeCheck { required, skipped };
    enum class FolderCheck { container, containersFolderOnly };

    struct Candidate {
        std::string url;
        std::string displayName;
        CleanSupplementalKind kind = CleanSupplementalKind::codexTemp;
        std::optional<std::string> ownerBundleID; // orphan containers only
        std::optional<std::string> metadataURL; // the file that proved the source

        [[nodiscard]] CleanScanRoot root() const;
        bool operator==(const Candidate &) const = default;
    };

    struct Discovery {
        std::vector<Candidate> candidates; // unique, ascending by path
        std::vector<CleanScanIssue> issues;
        std::vector<std::string> coverageNotes;
    };

    [[nodiscard]] static CleanCategory category(CleanSupplementalKind kind);
    [[nodiscard]] static CleanSafety safety(CleanSupplementalKind kind);

    // Fails only on cancellation and when the home cannot be opened.
    [[nodiscard]] static CleanResult<Discovery> discover(const CleanScanConfiguration &configuration,
        const Environment &environment, const Progress &progress, std::stop_token stop = {});
    // With the configuration's environment, or the production one when it has none.
    [[nodiscard]] static CleanResult<Discovery> discover(
        const CleanScanConfiguration &configuration, const Progress &progress, std::stop_token stop = {});

    [[nodiscard]] static CleanResult<Candidate> validateCandidate(const std::string &url, CleanCategory category,
        CleanSupplementalKind kind, const CleanScanConfiguration &configuration, const Environment &environment,
        AgeCheck age, std::stop_token stop = {}, CleanCandidateCheck check = CleanCandidateCheck::item);

    // Bundle identifiers and owners of containers.
    [[nodiscard]] static bool validBundleID(std::string_view identifier);
    [[nodiscard]] static bool isProtectedOwnerIdentifier(std::string_view identifier);
    [[nodiscard]] static bool hasActiveOwner(std::string_view identifier, const std::set<std::string> &active);
    // The container's metadata file below the open container folder, read pinned and bounded.
    [[nodiscard]] static CleanResult<std::string> readMetadata(
        int folderFd, uid_t uid, std::int64_t maximum, std::stop_token stop = {});
    // The last check before a reviewed orphan container is touched: its owner afresh.
    [[nodiscard]] static CleanResult<void> validateOrphanAttachment(const std::string &url,
        const std::string &ownerBundleID, const CleanScanConfiguration &configuration, FolderCheck folder,
        std::stop_token stop = {});
    // The installed test: the identifier, then each shorter prefix of at least two pieces.
    [[nodiscard]] static bool applicationIsInstalled(
        const InstalledApplications &installed, std::string_view identifier);
};

} // namespace quarnvel
