#pragma once

#include "apps/updates/check/AppsUpdateURL.h"

#include <optional>
#include <string>

namespace quarnvel {

// One usable cask of the public catalogue; it has a download, a homepage or both.
struct AppsUpdateCatalogRecord {
    std::string version;
    std::optional<AppsUpdateURL> downloadURL;
    std::optional<AppsUpdateURL> homepage;
    std::optional<std::string> sha256; // 64 lower-case hexadecimal digits

    bool operator==(const AppsUpdateCatalogRecord &) const = default;
};

} // namespace quarnvel
