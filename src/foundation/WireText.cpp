/*
 * Stores byte strings in JSON so that they survive even when they are not UTF-8, and on reading
 * checks the two keys against each other.
 */
#include "foundation/WireText.h"

#include "foundation/Base64.h"
#include "foundation/Utf8.h"

#include <nlohmann/json.hpp>

namespace quarnvel {

void putWireText(nlohmann::json &object, const std::string &key, std::string_view bytes)
{
    // The JSON library refuses to serialize ill-formed UTF-8 by default, so raw bytes never go in
    // directly.
    object[key] = withValidUtf8(bytes);
    if (!isValidUtf8(bytes))
        object[key + "Bytes"] = base64Encode(bytes);
}

std::optional<std::string> wireText(const nlohmann::json &object, const std::string &key)
{
    const auto text = object.find(key);
    if (text == object.end() || !text->is_string())
        return std::nullopt;
    const auto bytes = object.find(key + "Bytes");
    if (bytes == object.end())
        return text->get<std::string>();
    const auto decoded = bytes->is_string() ? base64Decode(bytes->get_ref<const std::string &>()) : std::nullopt;
    // Recomputing the display text ties both keys together, so a record cannot show one name and
    // carry another.
    if (!decoded || isValidUtf8(*decoded) || withValidUtf8(*decoded) != text->get_ref<const std::string &>())
        return std::nullopt;
    return decoded;
}

} // namespace quarnvel
