#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// "1 item", "3 items": the singular for exactly one, else the plural when one is given,
// else the singular with "s" appended.
[[nodiscard]] std::string plural(
    std::int64_t count, std::string_view singular, std::optional<std::string_view> pluralForm = std::nullopt);

} // namespace quarnvel
