#pragma once

#include <string>
#include <string_view>

namespace quarnvel {

// Path text taken apart and joined by its last component and extension; nothing here touches
// the file system.

// The last non-empty component of a path ("" for "/").
[[nodiscard]] std::string lastPathComponent(std::string_view path);
// The path without its last component ("/" for a top-level entry).
[[nodiscard]] std::string deletingLastPathComponent(std::string_view path);
// The text after the last "." of a name, "" when the only "." begins it.
[[nodiscard]] std::string pathExtension(std::string_view name);
// The name without its extension.
[[nodiscard]] std::string deletingPathExtension(std::string_view name);
// base + "/" + relative, without doubling the slash of "/".
[[nodiscard]] std::string appendingPath(std::string_view base, std::string_view relative);

} // namespace quarnvel
