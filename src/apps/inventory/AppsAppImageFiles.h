#pragma once

#include "apps/inventory/AppsLinuxApplications.h"

#include <stop_token>
#include <vector>

namespace quarnvel {

struct AppsConfiguration;

// The AppImages kept directly in the AppImage folders (a regular file of the user's with the
// AppImage magic, never a link or a file in a sub-folder) that none of the listed candidates
// starts, each once, known by its path. At most the discovery's entry budget is read per folder.
[[nodiscard]] AppsLinuxDiscovery discoverAppImageFiles(
    const AppsConfiguration &configuration, const std::vector<AppsLinuxCandidate> &listed, std::stop_token stop);

} // namespace quarnvel
