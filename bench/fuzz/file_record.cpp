/*
 * Reads a file record from arbitrary JSON and checks that its written form can be read again.
 */
#include "FuzzSupport.h"
#include "foundation/FileRecordJson.h"
#include "foundation/Utf8.h"

#include <nlohmann/json.hpp>

using namespace quarnvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const nlohmann::json document = nlohmann::json::parse(fuzz::bytes(data, size), nullptr, false);
    const auto record = fileRecordFromJson(document);
    if (!record)
        return 0;
    const auto again = fileRecordFromJson(nlohmann::json::parse(fileRecordToJson(*record).dump()));
    fuzz::require(again.has_value());
    // A relative path that is not valid UTF-8 need not come back equal, only decode.
    fuzz::require(!isValidUtf8(record->relativePath()) || again == record);
    return 0;
}
