#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// The SHA-256 digest of bytes as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string sha256Hex(std::string_view bytes);

} // namespace quarnvel
