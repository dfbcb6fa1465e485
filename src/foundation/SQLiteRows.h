#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

// The rows of one query result, each a dictionary from column name to text in which a NULL
// column is absent. A map per row cost about 300 bytes and an allocation per value, several
// times the text of a typical index row, and the time went into touching that memory. Here
// the values lie back to back in blocks that are filled once and never moved or copied, and
// a cell costs four bytes.
class SQLiteRows {
public:
    // One row: a view into its result, valid while the result lives unchanged.
    class Row {
    public:
        // The column's text; nothing when the column is NULL or not in the result.
        [[nodiscard]] std::optional<std::string_view> find(std::string_view column) const;
        [[nodiscard]] bool contains(std::string_view column) const { return find(column).has_value(); }
        // As a map's at(): throws std::out_of_range for a NULL or unknown column.
        [[nodiscard]] std::string_view at(std::string_view column) const;
        // The number of columns that are not NULL.
        [[nodiscard]] std::size_t size() const;
        [[nodiscard]] bool operator==(const std::map<std::string, std::string> &dictionary) const;

    private:
        friend class SQLiteRows;
        Row(const SQLiteRows &rows, std::size_t index) : m_rows(&rows), m_index(index) { }
        [[nodiscard]] std::optional<std::string_view> cell(std::size_t column) const;

        const SQLiteRows *m_rows;
        std::size_t m_index;
    };

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Row;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Row;

        Iterator() = default;
        [[nodiscard]] Row operator*() const { return (*m_rows)[m_index]; }
        Iterator &operator++()
        {
            ++m_index;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++m_index;
            return before;
        }
        [[nodiscard]] bool operator==(const Iterator &) const = default;

    private:
        friend class SQLiteRows;
        Iterator(const SQLiteRows &rows, std::size_t index) : m_rows(&rows), m_index(index) { }

        const SQLiteRows *m_rows = nullptr;
        std::size_t m_index = 0;
    };

    // The largest value, and the most text all values together may hold.
    static constexpr std::size_t maximumValueBytes = std::size_t {1} << 20;
    static constexpr std::size_t maximumTextBytes = std::size_t {1} << 30;

    SQLiteRows() = default;
    // The result's column names in statement order; two columns may share a name.
    explicit SQLiteRows(std::vector<std::string> columns) : m_columns(std::move(columns)) { }

    [[nodiscard]] std::size_t size() const { return m_columns.empty() ? 0 : m_cells.size() / m_columns.size(); }
    [[nodiscard]] bool empty() const { return size() == 0; }
    [[nodiscard]] Row operator[](std::size_t index) const { return Row(*this, index); }
    [[nodiscard]] Row front() const { return Row(*this, 0); }
    [[nodiscard]] Row back() const { return Row(*this, size() - 1); }
    [[nodiscard]] Iterator begin() const { return Iterator(*this, 0); }
    [[nodiscard]] Iterator end() const { return Iterator(*this, size()); }
    [[nodiscard]] const std::vector<std::string> &columns() const { return m_columns; }
    [[nodiscard]] bool operator==(const std::vector<std::map<std::string, std::string>> &dictionaries) const;

    // Building, one cell at a time in column order: a row is complete after one cell per
    // column. The caller keeps within the limits above and the names unique per row.
    void appendNull() { m_cells.push_back(m_end | nullBit); }
    void appendValue(std::string_view text);

private:
    static constexpr std::uint32_t nullBit = std::uint32_t {1} << 31;
    static constexpr std::uint32_t blockBytes = maximumValueBytes;

    std::vector<std::string> m_columns;
    // Text positions count across the blocks: block b holds [b * blockBytes, (b + 1) * blockBytes).
    // A value that does not fit in the rest of a block starts the next one.
    std::vector<std::string> m_blocks;
    std::uint32_t m_end = 0; // where the last value ends
    // Per cell, row by row: where its text ends, with nullBit set for NULL. It starts where
    // the previous cell's ends, or at its own block's start when it did not fit there.
    std::deque<std::uint32_t> m_cells;
};

} // namespace quarnvel
