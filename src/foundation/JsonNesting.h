#pragma once

#include <string_view>

namespace quarnvel {

// Arrays and objects nest at most limit deep. Checked before the JSON parser builds a
// tree, which for a file of brackets would take many times its size in memory.
[[nodiscard]] bool jsonNestingWithin(std::string_view bytes, int limit);

} // namespace quarnvel
