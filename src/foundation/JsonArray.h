#pragma once

#include "foundation/JsonNesting.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

namespace quarnvel {

template <typename Record> struct DecodedRecords {
    std::vector<Record> records;
    bool complete = true; // every element decoded
};

// Records nest a few levels at most; anything deeper is damage, refused before parsing.
constexpr int maximumRecordNesting = 16;

// A JSON array decoded element by element: one that does not decode is left out and
// marks the result incomplete, so that one damaged record does not take the others
// with it. Nothing when the bytes are not a JSON array.
template <typename Record, typename DecodeOne>
[[nodiscard]] std::optional<DecodedRecords<Record>> decodeJsonRecords(std::string_view bytes, DecodeOne decodeOne)
{
    if (!jsonNestingWithin(bytes, maximumRecordNesting))
        return std::nullopt;
    const nlohmann::json document = nlohmann::json::parse(bytes, nullptr, false);
    if (!document.is_array())
        return std::nullopt;
    DecodedRecords<Record> decoded;
    decoded.records.reserve(document.size());
    for (const nlohmann::json &element : document) {
        std::optional<Record> record = decodeOne(element);
        if (record)
            decoded.records.push_back(std::move(*record));
        else
            decoded.complete = false;
    }
    return decoded;
}

// The records that still decode from bytes that as a whole do not parse (a damaged byte, a
// cut): each object that begins with recordStart, our encoder's compact first key (which no
// string value holds unescaped), read alone up to its closing brace, never past the next one.
template <typename Record, typename DecodeOne>
[[nodiscard]] std::vector<Record> salvageJsonRecords(
    std::string_view bytes, std::string_view recordStart, DecodeOne decodeOne)
{
    std::vector<Record> records;
    for (std::size_t start = bytes.find(recordStart); start != std::string_view::npos;) {
        const std::size_t next = bytes.find(recordStart, start + 1);
        const std::string_view candidate = bytes.substr(start, next == std::string_view::npos ? next : next - start);
        if (const auto length = jsonValueLength(candidate, maximumRecordNesting)) {
            const nlohmann::json element = nlohmann::json::parse(candidate.substr(0, *length), nullptr, false);
            if (std::optional<Record> record = decodeOne(element))
                records.push_back(std::move(*record));
        }
        start = next;
    }
    return records;
}

// A JSON array whose every element decodes, or nothing.
template <typename Record, typename DecodeOne>
[[nodiscard]] std::optional<std::vector<Record>> decodeJsonArray(std::string_view bytes, DecodeOne decodeOne)
{
    auto decoded = decodeJsonRecords<Record>(bytes, decodeOne);
    if (!decoded || !decoded->complete)
        return std::nullopt;
    return std::move(decoded->records);
}

} // namespace quarnvel
