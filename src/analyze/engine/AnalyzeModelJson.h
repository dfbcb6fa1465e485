#pragma once

#include "analyze/engine/AnalyzeModel.h"

#include <nlohmann/json_fwd.hpp>
#include <optional>

namespace quarnvel {

class JsonTextWriter;

// The JSON form the result cache keeps: field names as keys, absent optionals left out,
// URLs as absolute URL text, UUIDs upper-case, dates as seconds since 2001.
[[nodiscard]] nlohmann::json toJson(const AnalyzeLocation &location);
[[nodiscard]] nlohmann::json toJson(const AnalyzeMeasurement &measurement);
[[nodiscard]] nlohmann::json toJson(const AnalyzeEntry &entry);
[[nodiscard]] nlohmann::json toJson(const AnalyzeScanIssue &issue);
[[nodiscard]] nlohmann::json toJson(const AnalyzeCoverage &coverage);
[[nodiscard]] nlohmann::json toJson(const AnalyzeVolumeUsage &usage);
[[nodiscard]] nlohmann::json toJson(const AnalyzeMetadataIndexCoverage &coverage);
[[nodiscard]] nlohmann::json toJson(const AnalyzeScanResult &result);
[[nodiscard]] nlohmann::json toJson(const AnalyzeLargestFilesResult &result);

// The same bytes as toJson(value).dump(), written without building a tree. Writing fails
// (writer.failed()) where dump() would throw: on a text that is not UTF-8.
void writeJson(JsonTextWriter &writer, const AnalyzeLocation &location);
void writeJson(JsonTextWriter &writer, const AnalyzeEntry &entry);
void writeJson(JsonTextWriter &writer, const AnalyzeScanResult &result);
void writeJson(JsonTextWriter &writer, const AnalyzeLargestFilesResult &result);
// The text alone; nothing where writing fails.
template <typename T> [[nodiscard]] std::optional<std::string> toJsonText(const T &value);

// Decoding fails as a whole on a missing required key, a wrong JSON type, a text naming no
// case, or a location object with neither or both of its keys; unknown keys are ignored.
template <typename T> [[nodiscard]] std::optional<T> analyzeFromJson(const nlohmann::json &json);

} // namespace quarnvel
