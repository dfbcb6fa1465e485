#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnvel {

// Where the root helpers live, as the one installer script lays them out, and what the
// application runs to reach them (the System Data helper's files have fixed places in it).
// The helpers themselves only ever use the compiled-in production value; tests build one
// over a private folder.
struct HelperLayout {
    static constexpr std::string_view bundleIdentifier = "com.quarnvel.app";

    std::string anchor; // the trusted folder every path below starts from: "/" in production
    std::string helperFolder; // relative to the anchor: "opt/quarnvel" unless the build chose another
    std::string sudoersFolder; // relative to the anchor: "etc/sudoers.d"
    std::uint32_t ownerUid = 0; // who must own every trusted folder and file: root
    std::uint32_t ownerGid = 0;
    std::string sudo; // absolute paths of the programs the application starts
    std::string prompt; // the administrator prompt

    [[nodiscard]] static HelperLayout production();
    [[nodiscard]] bool isProduction() const { return *this == production(); }

    // Relative to the anchor.
    [[nodiscard]] std::string bundle() const { return helperFolder + "/QuarnvelCleanAdmin.bundle"; }
    [[nodiscard]] std::string executable() const { return bundle() + "/Contents/MacOS/Quarnvel"; }
    [[nodiscard]] std::string policy() const { return helperFolder + "/quarnvel-clean-admin-policy.json"; }
    [[nodiscard]] std::string rule() const { return sudoersFolder + "/quarnvel-clean"; }
    // The absolute form of a relative path.
    [[nodiscard]] std::string absolute(const std::string &relative) const;

    bool operator==(const HelperLayout &) const = default;
};

} // namespace quarnvel
