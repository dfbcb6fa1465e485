#pragma once

#include "apps/inventory/AppsFileRecord.h"
#include "apps/updates/check/AppsUpdateError.h"
#include "apps/updates/install/AppsUpdateZipManifest.h"
#include "apps/updates/install/AppsUpdateZipPinnedArchive.h"
#include "platform/UniqueFd.h"

#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>

namespace quarnvel {

// A one-shot capability that writes exactly a manifest's entries into the installer's own
// empty "extracted" folder, creating everything exclusively and following no link.
class AppsUpdateZipPreparedExtraction {
public:
    static constexpr const char *stagePrefix = "QuarnvelUpdateArtifact-";
    static constexpr const char *ownerMarker = ".update-owner";
    static constexpr const char *destinationLeaf = "extracted";

    // temporaryFolder: the user's temporary folder in which the installer made the stage.
    [[nodiscard]] static AppsUpdateResult<std::unique_ptr<AppsUpdateZipPreparedExtraction>> create(
        std::shared_ptr<const AppsUpdateZipPinnedArchive> archive, const std::string &destination,
        const std::string &temporaryFolder);

    void setManifest(AppsUpdateZipManifest manifest) { m_manifest = std::move(manifest); }
    [[nodiscard]] AppsUpdateResult<AppsUpdateZipManifest> extract(std::stop_token stop = {});

    AppsUpdateZipPreparedExtraction(std::shared_ptr<const AppsUpdateZipPinnedArchive> archive, UniqueFd destinationFD,
        UniqueFd destinationParentFD, AppsFileRecord destinationIdentity);

private:
    [[nodiscard]] AppsUpdateResult<void> verifyDestination(bool empty) const;

    std::shared_ptr<const AppsUpdateZipPinnedArchive> m_archive;
    UniqueFd m_destinationFD;
    UniqueFd m_destinationParentFD;
    std::string m_destinationName = destinationLeaf;
    AppsFileRecord m_destinationIdentity;
    std::mutex m_lock;
    bool m_started = false;
    std::optional<AppsUpdateZipManifest> m_manifest;
};

} // namespace quarnvel
