#pragma once

// Shared steps of the supplemental catalogue and its orphan-container rules.
#include "clean/engine/CleanSupplementalCatalog.h"
#include "platform/UniqueFd.h"

#include <span>
#include <string>
#include <vector>

namespace quarnvel::supplemental {

// The folder the components name below the home, every folder on the way owned by uid,
// no link followed and no mount crossed.
[[nodiscard]] CleanResult<UniqueFd> directory(
    std::span<const std::string> components, int homeFd, uid_t uid, const std::stop_token &stop);
// An owned single-link regular file, taken without following a link; else ineligible.
[[nodiscard]] CleanResult<void> regular(const std::string &name, int parentFd, uid_t uid);

std::string joined(std::span<const std::string> components);

// Where Flatpak keeps each application's own data below the home: ~/.var/app/<id>.
inline const std::vector<std::string> flatpakContainers {".var", "app"};

// The container rules applied for the orphan-container kind.
[[nodiscard]] CleanResult<void> checkOrphanShape(const std::string &url, std::span<const std::string> components,
    const CleanScanConfiguration &configuration, const CleanSupplementalEnvironment &environment);
[[nodiscard]] CleanResult<CleanSupplementalCatalog::Candidate> orphanCandidate(int folderFd, const std::string &url,
    std::span<const std::string> components, const CleanScanConfiguration &configuration,
    const CleanSupplementalEnvironment &environment, const std::stop_token &stop);

} // namespace quarnvel::supplemental
