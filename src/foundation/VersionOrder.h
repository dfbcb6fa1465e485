#pragma once

#include <string_view>

namespace quarnvel {

// The one rule for "is this version newer": every update decision goes through it.
struct VersionOrder {
    VersionOrder() = delete;

    // Not empty, at most 256 bytes of UTF-8, no control or format character.
    [[nodiscard]] static bool valid(std::string_view text);
    // Dotted numbers compared piece by piece, then a release outranks a pre-release and
    // pre-release suffixes compare without case, digit runs by value. Invalid input: false.
    [[nodiscard]] static bool isNewer(std::string_view candidate, std::string_view reference);
};

} // namespace quarnvel
