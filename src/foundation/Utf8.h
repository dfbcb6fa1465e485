#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// File names are bytes; JSON and display need valid UTF-8.
[[nodiscard]] bool isValidUtf8(std::string_view text);
// The text with every ill-formed sequence replaced by U+FFFD.
[[nodiscard]] std::string withValidUtf8(std::string_view text);
// The text with every byte of an ill-formed sequence written as "\xHH" and every backslash
// as "\\": a name that is not UTF-8 shown so that it reads as it is, and never as another.
[[nodiscard]] std::string withEscapedBytes(std::string_view text);
// Appends the UTF-8 bytes of one code point.
void appendUtf8(std::string &out, char32_t c);
// The first count characters (code points) of UTF-8 text.
[[nodiscard]] std::string firstCharacters(std::string_view text, std::size_t count);
// ASCII letters lowered, every other byte kept. Rules that compare with ASCII words use it:
// no other character lower-cases into one of their letters.
[[nodiscard]] std::string asciiLowercase(std::string_view text);

} // namespace quarnvel
