#pragma once

#include "apps/updates/check/AppsUpdateError.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quarnvel {

// Whether a member is kept, from the object keys on the way to it (array positions left
// out), the member's own key last.
using AppsUpdateJSONKeep = std::function<bool(std::span<const std::string_view> path)>;

// Takes each element of a top-level array as soon as it is complete; the array stays empty.
using AppsUpdateJSONElement = std::function<void(nlohmann::json &&element)>;

// The answer's JSON, read in one pass that builds only the members keep accepts. Nesting is
// checked first: deeper than the platform reader goes is the source's own invalid
// sentence, never deep recursion. A top level that is neither an object nor an array, or
// malformed bytes, is the reader's syntax error.
[[nodiscard]] AppsUpdateResult<nlohmann::json> readUpdateJSON(
    std::string_view bytes, const AppsUpdateError &tooDeep, const AppsUpdateJSONKeep &keep = nullptr,
    const AppsUpdateJSONElement &element = nullptr);

// Members of the one type asked for, else nothing.
[[nodiscard]] const std::string *jsonString(const nlohmann::json &object, std::string_view key);
[[nodiscard]] const nlohmann::json *jsonObject(const nlohmann::json &object, std::string_view key);
// An array whose elements are all objects (empty is fine).
[[nodiscard]] const nlohmann::json *jsonObjectArray(const nlohmann::json &object, std::string_view key);
// A number with an exact 64-bit integer value.
[[nodiscard]] std::optional<std::int64_t> jsonInteger(const nlohmann::json &value);

} // namespace quarnvel
