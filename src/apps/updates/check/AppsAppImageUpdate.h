#pragma once

#include "apps/updates/check/AppsUpdateURL.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

struct AppsAppImageUpdate {
    AppsAppImageUpdate() = delete;

    // The vendor's page an AppImage's embedded update information points at: the releases
    // page of "gh-releases-zsync|owner|repo|…" on the code host, the site of "zsync|<url>".
    // Nothing for another transport or anything that is not a public HTTPS page.
    [[nodiscard]] static std::optional<AppsUpdateURL> vendorPage(
        std::string_view updateInformation, const std::string &codeHostingHost);
};

} // namespace quarnvel
