#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnvel {

// "1 item", "3 items": the singular for exactly one, else the plural given or singular + "s".
[[nodiscard]] std::string plural(std::int64_t count, std::string_view singular, std::string_view pluralForm = {});

} // namespace quarnvel
