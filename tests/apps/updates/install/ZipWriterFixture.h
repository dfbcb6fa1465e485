#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnvel::test {

// A raw deflate stream (no zlib header) of the text.
[[nodiscard]] std::string rawDeflate(std::string_view text);
[[nodiscard]] std::uint32_t crcOf(std::string_view text);

} // namespace quarnvel::test
