#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnvel {

// A JSON array whose every element decodes, or nothing: one bad element fails the whole.
template <typename Record, typename DecodeOne>
[[nodiscard]] std::optional<std::vector<Record>> decodeJsonArray(std::string_view bytes, DecodeOne decodeOne)
{
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    if (!document.is_array())
        return std::nullopt;
    std::vector<Record> records;
    records.reserve(document.size());
    for (const nlohmann::json &element : document) {
        std::optional<Record> record = decodeOne(element);
        if (!record)
            return std::nullopt;
        records.push_back(std::move(*record));
    }
    return records;
}

} // namespace quarnvel
