#pragma once

#include "apps/updates/check/AppsUpdateError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quarnvel {

// The answer's JSON. Nesting is checked first: deeper than the platform reader goes is
// the source's own invalid sentence, never deep recursion. A top level that is neither an
// object nor an array, or malformed bytes, is the reader's syntax error. A callback may
// drop what the caller will not read.
[[nodiscard]] AppsUpdateResult<nlohmann::json> readUpdateJSON(std::string_view bytes, const AppsUpdateError &tooDeep,
    const nlohmann::json::parser_callback_t &keep = nullptr);

// Members of the one type asked for, else nothing.
[[nodiscard]] const std::string *jsonString(const nlohmann::json &object, std::string_view key);
[[nodiscard]] const nlohmann::json *jsonObject(const nlohmann::json &object, std::string_view key);
// An array whose elements are all objects (empty is fine).
[[nodiscard]] const nlohmann::json *jsonObjectArray(const nlohmann::json &object, std::string_view key);
// A number with an exact 64-bit integer value.
[[nodiscard]] std::optional<std::int64_t> jsonInteger(const nlohmann::json &value);

} // namespace quarnvel
