#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/inventory/AppsRemovalPlan.h"

#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quarnvel {

// Moves one reviewed entry to the Trash. An error means nothing was moved.
class AppsTrashTransport {
public:
    virtual ~AppsTrashTransport() = default;
    [[nodiscard]] virtual AppsResult<AppsTrashReceipt> trash(const AppsTrashRequest &request, std::stop_token stop) = 0;
    // The Trash path each entry's move takes first, as the Trash stands now; none where that
    // is not known beforehand.
    [[nodiscard]] virtual std::vector<std::optional<std::string>> plannedPaths(
        const std::vector<AppsRemovalEntry> &entries, std::stop_token) const
    {
        return std::vector<std::optional<std::string>>(entries.size());
    }
};

} // namespace quarnvel
