#pragma once

#include "analyze/engine/AnalyzeEnums.h"
#include "foundation/FileUrl.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The fixed tables behind file-kind classification.
namespace AnalyzeNativeRules {

// A name already trimmed and lower-cased, and the lower-cased path components in order.
[[nodiscard]] bool isBackup(std::string_view name, const std::vector<std::string> &components);
// The kind of the first extension group holding the lower-case extension, if any.
[[nodiscard]] std::optional<AnalyzeKind> extensionKind(std::string_view extension);
[[nodiscard]] bool isDeveloperComponent(std::string_view name);

} // namespace AnalyzeNativeRules

// The kind an entry is shown as, from its URL, flags, display name and measurement.
[[nodiscard]] AnalyzeKind classifyAnalyzeKind(const FileUrl &url, bool isDirectory, bool isLink,
    const std::optional<std::string> &displayName, AnalyzeSizeStatus sizeState, std::int64_t size);

} // namespace quarnvel
