#pragma once

#include "apps/inventory/AppsError.h"
#include "apps/startup/AppsStartupConfiguration.h"
#include "apps/startup/AppsStartupItem.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The checks every startup scan and change passes before it touches a launchd property list.
// Everything here only reads.
struct AppsStartupFS {
    AppsStartupFS() = delete;

    struct Plist {
        std::string label;
        std::optional<std::string> program;
        bool disabled = false;
        AppsStartupFileSnapshot snapshot;

        bool operator==(const Plist &) const = default;
    };

    // Searched in this order; a keyword counts only at the start of a word.
    static constexpr std::array<std::string_view, 24> protectedVendors {"mdm", "jamf", "crowdstrike", "sentinelone",
        "carbonblack", "defender", "bitdefender", "eset", "sophos", "little snitch", "littlesnitch", "tailscale",
        "wireguard", "protonvpn", "nordvpn", "mullvad", "surge", "clash", "mihomo", "puppetlabs", "puppethelper",
        "com.puppet.", "symantec", "broadcom"};

    [[nodiscard]] static AppsResult<void> validateContext(const AppsStartupConfiguration &configuration);
    // At most 512 bytes; an ASCII letter or digit, then letters, digits, "_", "." and "-",
    // with a "." after the first character that something follows.
    [[nodiscard]] static bool validLabel(std::string_view label);
    // Why the item must not be changed here, or nothing. Vendor words count in the file's name,
    // the label and the program's name only.
    [[nodiscard]] static std::optional<std::string> protection(
        std::string_view path, std::string_view label, std::string_view program = {});
    // "/" and every folder down to the file's parent, none of them a link.
    [[nodiscard]] static AppsResult<std::vector<AppsRemovalAncestor>> ancestors(const std::string &path);
    // The pinned, bounded, twice-checked read of one direct child of root. afterAdmission
    // runs between the first stat and the read (tests replace the file there).
    [[nodiscard]] static AppsResult<Plist> readPlist(const std::string &path, const AppsStartupRoot &root,
        const AppsStartupConfiguration &configuration, const std::function<void()> &afterAdmission = {});
};

} // namespace quarnvel
