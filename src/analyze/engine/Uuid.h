#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// A random (version 4) UUID; its text is the canonical upper-case form of 36 characters.
struct Uuid {
    std::array<std::uint8_t, 16> bytes {};

    [[nodiscard]] static Uuid random();
    // Hexadecimal groups of 8, 4, 4, 4 and 12 joined by "-", either letter case.
    [[nodiscard]] static std::optional<Uuid> fromText(std::string_view text);
    [[nodiscard]] std::string text() const;

    auto operator<=>(const Uuid &) const = default;
};

[[nodiscard]] inline bool isUuidText(std::string_view text)
{
    return Uuid::fromText(text).has_value();
}

} // namespace quarnvel
