#pragma once

#include "apps/updates/check/AppsUpdateURL.h"

#include <optional>
#include <string>

namespace quarnvel {

// One release of an appcast feed.
struct AppsUpdateAppcastItem {
    std::string version;
    std::optional<std::string> buildVersion;
    std::optional<AppsUpdateURL> downloadURL; // only a public HTTPS address
    std::optional<std::string> notes;
    std::optional<std::string> minimumSystem;
    std::optional<std::string> maximumSystem;
    std::optional<std::string> hardware;
    std::optional<std::string> channel;
    bool delta = false; // never offered: a delta patch, or built for another system

    bool operator==(const AppsUpdateAppcastItem &) const = default;
};

} // namespace quarnvel
