#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// A 128-bit identifier; new ones are random (version 4).
struct Uuid {
    std::array<std::uint8_t, 16> bytes {};

    [[nodiscard]] static Uuid random();
    // The 8-4-4-4-12 hexadecimal form, either case.
    [[nodiscard]] static std::optional<Uuid> parse(std::string_view text);
    // Upper-case 8-4-4-4-12 form.
    [[nodiscard]] std::string toString() const;

    auto operator<=>(const Uuid &) const = default;
};

} // namespace quarnvel

template <> struct std::hash<quarnvel::Uuid> {
    std::size_t operator()(const quarnvel::Uuid &uuid) const noexcept
    {
        std::size_t value = 0;
        for (const std::uint8_t byte : uuid.bytes)
            value = value * 131 + byte;
        return value;
    }
};
