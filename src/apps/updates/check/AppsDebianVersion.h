#pragma once

#include <optional>
#include <string_view>

namespace quarnvel {

// Debian's version order, as dpkg compares "[epoch:]upstream[-revision]".
struct AppsDebianVersion {
    AppsDebianVersion() = delete;

    // An optional decimal epoch, an upstream part that starts with a digit, an optional
    // revision; only the characters Debian policy allows in each part.
    [[nodiscard]] static bool valid(std::string_view version);
    // Below zero when a sorts before b, zero when they are equal, above zero after;
    // nothing when either is no valid version.
    [[nodiscard]] static std::optional<int> compare(std::string_view a, std::string_view b);
};

} // namespace quarnvel
