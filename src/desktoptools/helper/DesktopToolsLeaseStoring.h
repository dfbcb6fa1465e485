#pragma once

#include "desktoptools/helper/DesktopToolsError.h"
#include "desktoptools/helper/DesktopToolsLease.h"

#include <vector>

namespace quarnvel {

// Where the lease manager keeps its leases durably.
class DesktopToolsLeaseStoring {
public:
    virtual ~DesktopToolsLeaseStoring() = default;
    [[nodiscard]] virtual DesktopToolsResult<std::vector<DesktopToolsLease>> load() = 0;
    // Replaces the whole journal.
    [[nodiscard]] virtual DesktopToolsResult<void> save(const std::vector<DesktopToolsLease> &leases) = 0;
};

} // namespace quarnvel
