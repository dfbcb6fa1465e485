#pragma once

#include <span>
#include <string>
#include <string_view>

namespace quarnvel {

// A word or phrase of a user text that names a macOS thing, and what this system says
// instead. An empty replacement leaves out a hint about a setting Linux has no counterpart
// for, together with the blank that joined it to the rest of its sentence.
struct PlatformWord {
    std::string_view written;
    std::string_view shown;
};

// The one table every user text naming a macOS thing is written through, longest first.
[[nodiscard]] std::span<const PlatformWord> platformWords();

// The text with every entry of the table replaced; words match whole, and a replacement
// that opens a sentence starts with a capital.
[[nodiscard]] std::string platformText(std::string_view text);

} // namespace quarnvel
