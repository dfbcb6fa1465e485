#pragma once

#include <string_view>

namespace quarnvel {

// Line feed, vertical tab, form feed, carriage return, U+0085, U+2028, U+2029 or NUL: a
// path holding one could be shown or logged as something it is not.
[[nodiscard]] bool hasLineBreakOrNul(std::string_view text);

} // namespace quarnvel
