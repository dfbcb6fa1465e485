#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Every byte but ASCII letters, digits and the given punctuation becomes "%XX", so any
// file name (bytes, not necessarily UTF-8) survives text formats unchanged.
[[nodiscard]] std::string percentEncoded(std::string_view bytes, std::string_view keptPunctuation);
// The bytes back; nothing when a "%" is not followed by two hexadecimal digits.
[[nodiscard]] std::optional<std::string> percentDecoded(std::string_view text);

} // namespace quarnvel
