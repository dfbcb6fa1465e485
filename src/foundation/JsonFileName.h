#pragma once

#include "foundation/Utf8.h"
#include "platform/PercentEncoding.h"

#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// File names and paths are bytes, JSON strings are UTF-8. A name that is UTF-8 is stored
// as it is under key; any other is stored as its display text (U+FFFD for each bad
// sequence) under key, with every byte percent-encoded under key + "Encoded".
template <typename Json> void setFileName(Json &object, const std::string &key, std::string_view bytes)
{
    if (isValidUtf8(bytes)) {
        object[key] = std::string(bytes);
        return;
    }
    object[key] = withValidUtf8(bytes);
    object[key + "Encoded"] = percentEncoded(bytes, "/");
}

// The bytes back: the encoded form where present, else the text; nothing when the text
// is missing or either form is malformed.
template <typename Json> std::optional<std::string> fileName(const Json &object, const std::string &key)
{
    const auto text = object.find(key);
    if (text == object.end() || !text->is_string())
        return std::nullopt;
    const auto encoded = object.find(key + "Encoded");
    if (encoded == object.end() || encoded->is_null())
        return text->template get<std::string>();
    if (!encoded->is_string())
        return std::nullopt;
    return percentDecoded(encoded->template get_ref<const std::string &>());
}

} // namespace quarnvel
