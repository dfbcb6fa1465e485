#include "apps/updates/check/AppsUpdateJSON.h"

#include "apps/updates/check/AppsUpdateParsing.h"
#include "foundation/JsonNesting.h"

#include <cmath>
#include <limits>

namespace quarnvel {

namespace {

constexpr int deepestNesting = 512;

} // namespace

AppsUpdateResult<nlohmann::json> readUpdateJSON(
    std::string_view bytes, const AppsUpdateError &tooDeep, const nlohmann::json::parser_callback_t &keep)
{
    if (!jsonNestingWithin(bytes, deepestNesting))
        return std::unexpected(tooDeep);
    nlohmann::json parsed = nlohmann::json::parse(bytes, keep, false);
    if (parsed.is_discarded() || !(parsed.is_object() || parsed.is_array()))
        return std::unexpected(AppsUpdateParsing::unreadableData());
    return parsed;
}

const std::string *jsonString(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get_ptr<const std::string *>() : nullptr;
}

const nlohmann::json *jsonObject(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found != object.end() && found->is_object() ? &*found : nullptr;
}

const nlohmann::json *jsonObjectArray(const nlohmann::json &object, std::string_view key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array())
        return nullptr;
    for (const nlohmann::json &element : *found) {
        if (!element.is_object())
            return nullptr;
    }
    return &*found;
}

std::optional<std::int64_t> jsonInteger(const nlohmann::json &value)
{
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // 2^63 itself is out of range; every double below it converts exactly.
        if (std::trunc(number) != number || number < -9223372036854775808.0 || number >= 9223372036854775808.0)
            return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

} // namespace quarnvel
