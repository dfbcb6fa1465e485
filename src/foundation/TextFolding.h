#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// Text trimmed of white space and line breaks at both ends (Unicode white space).
[[nodiscard]] std::string trimmedText(std::string_view text);
// Text folded for search: case- and diacritic-insensitive, as "en_US_POSIX" folds it.
[[nodiscard]] std::string foldedForSearch(std::string_view text);

} // namespace quarnvel
