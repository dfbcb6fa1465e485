#pragma once

#include <optional>
#include <string_view>

namespace quarnvel {

// The kinds of long operation; each one's phrase names it in the conflict sentence
// and in the operation journal.
enum class AppOperationKind {
    cleanScan,
    cleanRemoval,
    optimize,
    appsScan,
    appsRemoval,
    updatesCheck,
    updatesInstall,
    startupScan,
    startupChange,
    analyzeScan,
    trashFromAnalyze,
    aiScan,
    aiRemoval,
    duplicatesScan,
    duplicatesRemoval,
    findFiles,
    oldFilesScan,
    oldFilesRemoval,
};

[[nodiscard]] std::string_view toString(AppOperationKind kind);
// Exactly one of the phrases, case-sensitive; nothing for any other text.
[[nodiscard]] std::optional<AppOperationKind> appOperationKindFromString(std::string_view phrase);

} // namespace quarnvel
