#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quarnvel {

// Arrays and objects nest at most limit deep. Checked before the JSON parser builds a
// tree, which for a file of brackets would take many times its size in memory.
[[nodiscard]] bool jsonNestingWithin(std::string_view bytes, int limit);

// The length of the object or array that bytes begin with, up to its closing bracket;
// nothing when it does not close within bytes or nests deeper than limit.
[[nodiscard]] std::optional<std::size_t> jsonValueLength(std::string_view bytes, int limit);

} // namespace quarnvel
