#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// The bytes as valid UTF-8: every maximal invalid subsequence becomes one U+FFFD.
[[nodiscard]] std::string repairUtf8(std::string_view bytes);

} // namespace quarnvel
