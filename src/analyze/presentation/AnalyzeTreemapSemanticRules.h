#pragma once

#include "analyze/engine/AnalyzeEnums.h"
#include "analyze/engine/AnalyzeModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// When a folder reads better as a few tiles per kind of file than one tile per entry.
namespace AnalyzeTreemapSemanticRules {

struct Key {
    AnalyzeKind kind = AnalyzeKind::other;
    std::optional<std::string> fileTypeLabel;

    bool operator==(const Key &) const = default;
};

struct Group {
    Key key;
    std::vector<AnalyzeEntry> members; // display bytes descending, then id

    // Members' display bytes, negatives skipped, saturating.
    [[nodiscard]] std::int64_t size() const;
    // The label or the kind's title, then the count in parentheses: "JPEG (1,234)".
    [[nodiscard]] std::string title() const;
};

[[nodiscard]] std::string kindTitle(AnalyzeKind kind);
// "JPEG", "TIFF" or the upper-cased extension of a media, archive or design file; else none.
[[nodiscard]] std::optional<std::string> fileTypeLabel(const AnalyzeEntry &entry);
[[nodiscard]] AnalyzeKind kindOf(const AnalyzeEntry &entry);
// Groups by kind and file type for a folder that is mostly one file type, or none.
[[nodiscard]] std::optional<std::vector<Group>> dominantGroups(const std::vector<AnalyzeEntry> &entries);
// Groups by kind for at least minimumCount files of nearly equal size, or none.
[[nodiscard]] std::optional<std::vector<Group>> uniformGroups(
    const std::vector<AnalyzeEntry> &entries, std::size_t minimumCount);
// The kind holding three quarters of the bytes, folders and unknown kinds aside, or none.
[[nodiscard]] std::optional<AnalyzeKind> aggregateTintKind(const std::vector<AnalyzeEntry> &entries);

// The count in the locale's decimal style ("1,234" in English).
[[nodiscard]] std::string decimalCount(std::int64_t count);

} // namespace AnalyzeTreemapSemanticRules

} // namespace quarnvel
