#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The string table of a localized ".strings" file: an XML or binary property list, or the
// old text form ("key" = "value"; with comments) in UTF-8 or UTF-16 with a byte-order mark.
// Nothing when the bytes are malformed; only string values are kept.
[[nodiscard]] std::optional<std::map<std::string, std::string>> parseStringsFile(std::string_view bytes);

} // namespace quarnvel
