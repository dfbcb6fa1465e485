#pragma once

#include <string_view>

namespace quarnvel {

// A Debian package name (lower-case letters, digits, "+", "-", ".", at least two characters,
// starting with a letter or digit), optionally qualified by ":" and an architecture.
[[nodiscard]] bool validDebianPackageName(std::string_view name);
// A Flatpak application id: at least three dot-separated elements of letters, digits, "_"
// and "-", none starting with a digit or "-", at most 255 characters.
[[nodiscard]] bool validFlatpakID(std::string_view id);

} // namespace quarnvel
