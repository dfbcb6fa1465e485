#pragma once

#include "platform/fs/FileRecord.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace quarnvel {

class JsonTextWriter;

// A file record as stored: one JSON object with the field names as keys; absent fields are
// left out. A name that is not UTF-8 keeps its exact bytes beside its text.
[[nodiscard]] nlohmann::json fileRecordToJson(const FileRecord &record);
// The same object as fileRecordToJson(), written as text.
void writeFileRecordJson(JsonTextWriter &writer, const FileRecord &record);
// Requires the first eleven keys as integers in range; other keys are ignored.
[[nodiscard]] std::optional<FileRecord> fileRecordFromJson(const nlohmann::json &object);

} // namespace quarnvel
