#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quarnvel {

// Release notes are shown cut to this many user-perceived characters.
inline constexpr std::size_t longestReleaseNotes = 100'000;

// The first count grapheme clusters of UTF-8 text.
[[nodiscard]] std::string firstGraphemes(std::string_view text, std::size_t count);

} // namespace quarnvel
