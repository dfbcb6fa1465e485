#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Standard Base64 with padding and no line breaks.
[[nodiscard]] std::string base64Encode(std::string_view bytes);
// Only the canonical form decodes: padded, no blanks, no stray bits.
[[nodiscard]] std::optional<std::string> base64Decode(std::string_view text);

} // namespace quarnvel
