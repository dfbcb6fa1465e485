#pragma once

#include "apps/updates/check/AppsUpdateError.h"

#include <cstdint>
#include <expected>
#include <string_view>
#include <vector>

namespace quarnvel {

inline constexpr std::uint32_t machOArm64 = 0x0100000C;
inline constexpr std::uint32_t machOX86_64 = 0x01000007;

// The processor types a Mach-O header names, from the first bytes of an executable (at least 8).
// Unknown magic gives an empty list; a universal header that does not fit is refused.
[[nodiscard]] std::expected<std::vector<std::uint32_t>, AppsUpdateError> machOProcessorTypes(std::string_view head);

} // namespace quarnvel
