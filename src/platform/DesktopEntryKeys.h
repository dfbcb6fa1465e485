#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// Calls visit(key, value) for each "key=value" line of one [group] of a desktop entry or
// unit file, in file order, with the blanks around the key and the value taken off.
void forEachDesktopEntryKey(std::string_view text, std::string_view group,
    const std::function<void(std::string_view key, std::string_view value)> &visit);
// A string value with its escapes "\s", "\n", "\t", "\r" and "\\" undone; nothing when malformed.
[[nodiscard]] std::optional<std::string> unescapedDesktopEntryValue(std::string_view value);

} // namespace quarnvel
