#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// The last non-empty component of a path ("" for "/").
[[nodiscard]] std::string lastPathComponent(std::string_view path);
// The path without its last component ("/" for a top-level entry).
[[nodiscard]] std::string deletingLastPathComponent(std::string_view path);
// The text after the last "." of a name, "" when the only "." begins it.
[[nodiscard]] std::string pathExtension(std::string_view name);
// A name whose extension is exactly "app".
[[nodiscard]] bool hasAppExtension(std::string_view name);
// The name without its extension.
[[nodiscard]] std::string deletingPathExtension(std::string_view name);
// base + "/" + relative, without doubling the slash of "/".
[[nodiscard]] std::string appendingPath(std::string_view base, std::string_view relative);
// Under "/System/", "/Library/Apple/System/", "/Library/Apple/Applications/" or "/private/preboot/Cryptexes/".
[[nodiscard]] bool isProtectedApplicationLocation(std::string_view path);

} // namespace quarnvel
