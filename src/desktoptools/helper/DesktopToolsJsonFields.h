#pragma once

#include <nlohmann/json.hpp>

#include <string>

// The typed readers of the helper's JSON records and replies: reading stops, by Malformed, at
// the first field that is not what the record says; the reader's caller turns that into its
// own refusal.
namespace quarnvel::DesktopToolsJsonFields {

struct Malformed { };

// A member that counts as present: there and not null.
template <class Json> [[nodiscard]] const Json *present(const Json &object, const char *key)
{
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

template <class Json> [[nodiscard]] const Json &required(const Json &object, const char *key)
{
    const Json *value = present(object, key);
    if (!value)
        throw Malformed {};
    return *value;
}

template <class Json> [[nodiscard]] bool boolean(const Json &value)
{
    if (!value.is_boolean())
        throw Malformed {};
    return value.template get<bool>();
}

template <class Json> [[nodiscard]] std::string text(const Json &value)
{
    if (!value.is_string())
        throw Malformed {};
    return value.template get<std::string>();
}

template <class Json> [[nodiscard]] double number(const Json &value)
{
    if (!value.is_number())
        throw Malformed {};
    return value.template get<double>();
}

} // namespace quarnvel::DesktopToolsJsonFields
