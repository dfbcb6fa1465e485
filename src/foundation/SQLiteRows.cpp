/*
 * Packs cell text into fixed-size blocks and reads it back as views, with one end position per
 * cell as the only index. appendValue places the text and records its end; Row::cell works out the
 * start from the cell before, and the lookups, counts and comparisons build on cell.
 */
#include "foundation/SQLiteRows.h"

#include <algorithm>
#include <stdexcept>

namespace quarnvel {

std::optional<std::string_view> SQLiteRows::Row::cell(std::size_t column) const
{
    const std::size_t at = m_index * m_rows->m_columns.size() + column;
    const std::uint32_t end = m_rows->m_cells[at];
    if (end & nullBit)
        return std::nullopt;
    const std::uint32_t previous = at == 0 ? 0 : m_rows->m_cells[at - 1] & ~nullBit;
    // An empty value has no bytes to locate, and leaving here also keeps end - 1 from wrapping
    // when end is 0.
    if (end == previous)
        return std::string_view();
    // A value lies within one block, so it starts at the previous end or at the start of the block
    // holding its last byte, whichever is later. With previous 1048570 and end 1048586, (end - 1)
    // / blockBytes is 1 and the start is 1048576. The - 1 keeps a value ending exactly on a
    // boundary in the block it fills.
    const std::uint32_t start = std::max(previous, (end - 1) / blockBytes * blockBytes);
    return std::string_view(m_rows->m_blocks[start / blockBytes]).substr(start % blockBytes, end - start);
}

std::optional<std::string_view> SQLiteRows::Row::find(std::string_view column) const
{
    // A name shared by two columns is present at most once per row: the other one is NULL.
    for (std::size_t i = 0; i < m_rows->m_columns.size(); ++i) {
        if (m_rows->m_columns[i] != column)
            continue;
        if (auto value = cell(i))
            return value;
    }
    return std::nullopt;
}

std::string_view SQLiteRows::Row::at(std::string_view column) const
{
    if (auto value = find(column))
        return *value;
    throw std::out_of_range("no such column in the row");
}

std::size_t SQLiteRows::Row::size() const
{
    std::size_t present = 0;
    for (std::size_t i = 0; i < m_rows->m_columns.size(); ++i)
        present += cell(i) ? 1 : 0;
    return present;
}

bool SQLiteRows::Row::operator==(const std::map<std::string, std::string> &dictionary) const
{
    if (size() != dictionary.size())
        return false;
    // The counts match, so finding each entry of the dictionary also proves that the row has no
    // further columns.
    for (const auto &[column, text] : dictionary) {
        const auto value = find(column);
        if (!value || *value != text)
            return false;
    }
    return true;
}

bool SQLiteRows::operator==(const std::vector<std::map<std::string, std::string>> &dictionaries) const
{
    if (size() != dictionaries.size())
        return false;
    for (std::size_t i = 0; i < dictionaries.size(); ++i) {
        if (!((*this)[i] == dictionaries[i]))
            return false;
    }
    return true;
}

void SQLiteRows::appendValue(std::string_view text)
{
    std::uint32_t start = m_end;
    const auto length = static_cast<std::uint32_t>(text.size());
    if (start % blockBytes + length > blockBytes)
        start = (start / blockBytes + 1) * blockBytes;
    if (length > 0) {
        if (start / blockBytes == m_blocks.size()) {
            // Reserved, not filled: its pages are touched only as values arrive.
            m_blocks.emplace_back().reserve(blockBytes);
        }
        m_blocks.back().append(text);
    }
    m_end = start + length;
    m_cells.push_back(m_end);
}

} // namespace quarnvel
