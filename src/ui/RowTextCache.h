#pragma once

#include <cstddef>
#include <unordered_map>

namespace quarnvel {

// The texts of a list's rows as laid out at one width, kept by row. Eliding shapes the whole
// text, with font fallback for every script in it, which is too slow to repeat on every paint
// of a scrolling list. The owner clears it whenever the rows are rebuilt.
template <class Texts> class RowTextCache {
public:
    // The row's texts at width, made by layout() when the row is new here or its width changed.
    template <class Layout> const Texts &at(int row, int width, Layout layout)
    {
        if (m_rows.size() > maxRows)
            m_rows.clear();
        Entry &entry = m_rows[row];
        if (entry.width != width) {
            entry.texts = layout();
            entry.width = width;
        }
        return entry.texts;
    }

    void clear() { m_rows.clear(); }

private:
    // A few screens of rows; kept small so a list of 25,000 does not hold all its texts at once.
    static constexpr std::size_t maxRows = 2000;
    struct Entry {
        int width = -1;
        Texts texts;
    };
    std::unordered_map<int, Entry> m_rows;
};

} // namespace quarnvel
