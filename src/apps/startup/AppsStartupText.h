#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Text rules of the startup readers, written out by hand: no regular expressions.

// Unicode lower case (the Kelvin sign is a "k").
[[nodiscard]] std::string startupLowercased(std::string_view text);
// Unicode case folding, for searches that ignore case.
[[nodiscard]] std::string startupCaseFolded(std::string_view text);
// The first position at or after from that is not Unicode white space (line breaks included).
[[nodiscard]] std::size_t skipStartupWhiteSpace(std::string_view text, std::size_t from);
// Nothing but Unicode white space.
[[nodiscard]] bool isStartupBlank(std::string_view text);
// Trimmed of white space other than line breaks (spaces, tabs) at both ends.
[[nodiscard]] std::string_view trimmedHorizontal(std::string_view text);
// Code points in UTF-8 text.
[[nodiscard]] std::size_t startupCharacterCount(std::string_view text);
// An optional "+" or "-" and decimal digits only, within the range of T.
[[nodiscard]] std::optional<std::int32_t> signedDecimal32(std::string_view text);
[[nodiscard]] std::optional<std::int64_t> signedDecimal64(std::string_view text);

} // namespace quarnvel
