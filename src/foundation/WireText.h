#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// A text that may hold a file name's bytes, as the System Data records carry it: a UTF-8 text
// as it is under key; any other as its display text (U+FFFD for each bad sequence) under key,
// with its exact bytes in Base64 beside it under key + "Bytes".
void putWireText(nlohmann::json &object, const std::string &key, std::string_view bytes);
// The bytes back; nothing when the text is missing, or the bytes are not what the text shows
// or are a text a plain string could carry.
[[nodiscard]] std::optional<std::string> wireText(const nlohmann::json &object, const std::string &key);

} // namespace quarnvel
