/*
 * Maps each operation kind to its phrase and back through one constant table. The forward
 * direction indexes the table by the enumerator's value, while the reverse searches it for an
 * exact match.
 */
#include "foundation/AppOperationKind.h"

#include <array>
#include <utility>

namespace quarnvel {

namespace {

using enum AppOperationKind;

// Rows must follow the order of the enumerators, which start at 0: a row out of place would give
// toString the wrong phrase, while the reverse search would still work.
constexpr std::array<std::pair<AppOperationKind, std::string_view>, 18> phrases {{
    {cleanScan, "the Clean scan"},
    {cleanRemoval, "cleaning"},
    {optimize, "the Optimize run"},
    {appsScan, "the app scan"},
    {appsRemoval, "the uninstall"},
    {updatesCheck, "the update check"},
    {updatesInstall, "the update"},
    {startupScan, "the startup scan"},
    {startupChange, "the startup change"},
    {analyzeScan, "the Analyze scan"},
    {trashFromAnalyze, "the move to Trash"},
    {aiScan, "the AI Tidy-Up scan"},
    {aiRemoval, "AI Tidy-Up"},
    {duplicatesScan, "the duplicates scan"},
    {duplicatesRemoval, "moving duplicates to the Trash"},
    {findFiles, "the file search"},
    {oldFilesScan, "the old files scan"},
    {oldFilesRemoval, "moving old files to the Trash"},
}};

} // namespace

std::string_view toString(AppOperationKind kind)
{
    return phrases[static_cast<std::size_t>(kind)].second;
}

std::optional<AppOperationKind> appOperationKindFromString(std::string_view phrase)
{
    for (const auto &[kind, text] : phrases) {
        if (text == phrase)
            return kind;
    }
    return std::nullopt;
}

} // namespace quarnvel
