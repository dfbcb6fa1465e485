#pragma once

#include "apps/inventory/AppsFileRecord.h"
#include "apps/updates/install/AppsUpdateZipEntry.h"

#include <cstdint>
#include <vector>

namespace quarnvel {

// What a successful preflight proved, bound to the archive identity it started from.
struct AppsUpdateZipManifest {
    std::vector<AppsUpdateZipEntry> entries; // ascending local-header offset
    std::int64_t expandedBytes = 0;
    AppsFileRecord archiveIdentity;

    bool operator==(const AppsUpdateZipManifest &) const = default;
};

} // namespace quarnvel
