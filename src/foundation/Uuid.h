#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// A 128-bit random identifier (version 4).
struct Uuid {
    std::array<std::uint8_t, 16> bytes {};

    [[nodiscard]] static Uuid random();
    // 32 hexadecimal digits in groups 8-4-4-4-12, either case.
    [[nodiscard]] static std::optional<Uuid> fromString(std::string_view text);
    // Upper-case canonical text.
    [[nodiscard]] std::string toString() const;

    auto operator<=>(const Uuid &) const = default;
};

} // namespace quarnvel
