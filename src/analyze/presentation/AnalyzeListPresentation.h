#pragma once

#include "analyze/engine/AnalyzeModel.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quarnvel {

// One row of the Analyze list: a single entry, or the aggregate of the small entries. Rows
// point into the entries they were made from, so a list of 20,000 rows copies no entry.
class AnalyzeListRow {
public:
    [[nodiscard]] static AnalyzeListRow single(const AnalyzeEntry &entry) { return AnalyzeListRow(&entry, {}, {}); }
    [[nodiscard]] static AnalyzeListRow aggregate(std::string id, std::vector<const AnalyzeEntry *> members)
    {
        return AnalyzeListRow(nullptr, std::move(id), std::move(members));
    }

    // The entry's id, or "list-aggregate:" and the aggregate identity.
    [[nodiscard]] const std::string &id() const { return m_single ? m_single->id : m_aggregateID; }
    // The entry of a single row; none for the aggregate row.
    [[nodiscard]] const AnalyzeEntry *entry() const { return m_single; }
    [[nodiscard]] bool isAggregate() const { return !m_single; }
    // The one entry of a single row, else the folded entries in display order.
    [[nodiscard]] std::span<const AnalyzeEntry *const> members() const
    {
        return m_single ? std::span<const AnalyzeEntry *const>(&m_single, 1) : std::span(m_members);
    }

    bool operator==(const AnalyzeListRow &) const = default;

private:
    AnalyzeListRow(const AnalyzeEntry *single, std::string id, std::vector<const AnalyzeEntry *> members)
        : m_single(single)
        , m_aggregateID(std::move(id))
        , m_members(std::move(members))
    {
    }

    const AnalyzeEntry *m_single = nullptr;
    std::string m_aggregateID;
    std::vector<const AnalyzeEntry *> m_members;
};

// What the list and the treemap show of a result; pure, safe on any thread.
namespace AnalyzeListPresentation {

inline constexpr std::int64_t smallEntryBytes = 1'048'576;
inline constexpr const char *aggregateRowPrefix = "list-aggregate:";

// Positive size, or still being measured: incomplete, or partial and not only a cloud placeholder.
[[nodiscard]] bool isVisible(const AnalyzeEntry &entry);
// Sizes still unknown: 0 bytes while incomplete, or partial and not only a cloud placeholder.
[[nodiscard]] bool isUnknownSize(const AnalyzeEntry &entry);
// Display order: display bytes descending, then id ascending.
[[nodiscard]] bool displayOrder(const AnalyzeEntry &a, const AnalyzeEntry &b);
// Every entry visible and in display order already, as stored results usually are.
[[nodiscard]] bool isVisibleInDisplayOrder(const std::vector<AnalyzeEntry> &entries);
// The visible entries in display order (stable).
[[nodiscard]] std::vector<AnalyzeEntry> visibleEntries(std::vector<AnalyzeEntry> entries);
// One row per visible entry; with grouping the small entries fold into one aggregate row
// after the single rows, and a lone small entry keeps a row of its own.
// The rows point into entries, which must be visible and in display order already.
[[nodiscard]] std::vector<AnalyzeListRow> rows(const std::vector<AnalyzeEntry> &entries, bool groupSmallEntries);
std::vector<AnalyzeListRow> rows(std::vector<AnalyzeEntry> &&, bool) = delete;
// "count:hash": 64-bit FNV-1a over each id's UTF-8 bytes followed by 0x1F, lower-case hex.
[[nodiscard]] std::string aggregateIdentity(const std::vector<std::string> &ids);
// The ids in ascending standard string order, ready for aggregateIdentity.
// (Plain byte order when every id is ASCII, which is the same order and much cheaper.)
[[nodiscard]] std::vector<std::string> sortedIDs(std::vector<std::string> ids);
// "0%", "<1%" or the whole percent, e.g. "99%".
[[nodiscard]] std::string percentage(std::int64_t size, std::int64_t total);
// The members' display bytes of all rows, saturating.
[[nodiscard]] std::int64_t totalSize(const std::vector<AnalyzeListRow> &rows);
[[nodiscard]] std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);

} // namespace AnalyzeListPresentation

} // namespace quarnvel
