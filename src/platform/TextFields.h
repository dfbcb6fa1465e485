#pragma once

#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnvel {

// The non-empty runs of text between any of the separator characters.
[[nodiscard]] std::vector<std::string_view> splitFields(std::string_view text, std::string_view separators);
// Every run of text between two separators, empty ones too, as a column format writes them.
[[nodiscard]] std::vector<std::string_view> splitColumns(std::string_view text, char separator);

// The value of one hexadecimal digit, -1 for any other character.
[[nodiscard]] int hexValue(char c);

// text as a whole decimal number of type T, nothing when any of it is not.
template <typename T> [[nodiscard]] std::optional<T> wholeNumber(std::string_view text)
{
    T value {};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace quarnvel
