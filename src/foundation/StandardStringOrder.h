#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// The standard string order: canonically composed (NFC) forms compared by code point, which for
// UTF-8 is byte order. Text that is not valid UTF-8 comes after all valid text, by its raw bytes.
// Negative, zero or positive like strcmp; canonically equivalent texts compare equal.
[[nodiscard]] int standardCompare(std::string_view a, std::string_view b);
// standardCompare as a "less than", for a walk's order of names.
[[nodiscard]] bool standardLess(std::string_view a, std::string_view b);
// Bytes in the standard string order: two keys compare as bytes as their texts compare with
// standardCompare. Sorting many texts by keys made once composes each text once, not on
// every comparison.
[[nodiscard]] std::string standardSortKey(std::string_view text);

} // namespace quarnvel
