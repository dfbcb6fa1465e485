#pragma once

#include "analyze/engine/AnalyzeModel.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnvel {

// One row of the Analyze list: a single entry, or the aggregate of the small entries.
struct AnalyzeListRow {
    std::string id; // the entry's id, or "list-aggregate:" and the aggregate identity
    std::optional<AnalyzeEntry> entry; // none for the aggregate row
    std::vector<AnalyzeEntry> members;

    bool operator==(const AnalyzeListRow &) const = default;
};

// What the list and the treemap show of a result; pure, safe on any thread.
namespace AnalyzeListPresentation {

inline constexpr std::int64_t smallEntryBytes = 1'048'576;
inline constexpr const char *aggregateRowPrefix = "list-aggregate:";

// Positive size, or still being measured: incomplete, or partial and not only a cloud placeholder.
[[nodiscard]] bool isVisible(const AnalyzeEntry &entry);
// Sizes still unknown: 0 bytes while incomplete, or partial and not only a cloud placeholder.
[[nodiscard]] bool isUnknownSize(const AnalyzeEntry &entry);
// The visible entries in display order (display bytes descending, then id ascending; stable).
[[nodiscard]] std::vector<AnalyzeEntry> visibleEntries(std::vector<AnalyzeEntry> entries);
// One row per visible entry; with grouping the small entries fold into one aggregate row
// after the single rows, and a lone small entry keeps a row of its own.
[[nodiscard]] std::vector<AnalyzeListRow> rows(std::vector<AnalyzeEntry> entries, bool groupSmallEntries);
// "count:hash": 64-bit FNV-1a over each id's UTF-8 bytes followed by 0x1F, lower-case hex.
[[nodiscard]] std::string aggregateIdentity(const std::vector<std::string> &ids);
// The ids in ascending standard string order, ready for aggregateIdentity.
[[nodiscard]] std::vector<std::string> sortedIDs(std::vector<std::string> ids);
// "0%", "<1%" or the whole percent, e.g. "99%".
[[nodiscard]] std::string percentage(std::int64_t size, std::int64_t total);
// The members' display bytes of all rows, saturating.
[[nodiscard]] std::int64_t totalSize(const std::vector<AnalyzeListRow> &rows);
[[nodiscard]] std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

} // namespace AnalyzeListPresentation

} // namespace quarnvel
