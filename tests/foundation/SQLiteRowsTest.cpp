#include "foundation/SQLiteRows.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quarnvel {
namespace {

using Dictionary = std::map<std::string, std::string>;
using Cells = std::vector<std::optional<std::string>>; // one row, in column order; nothing is NULL

// Builds the rows cell by cell and the dictionaries a map per row would have held.
SQLiteRows built(const std::vector<std::string> &columns, const std::vector<Cells> &rows, std::vector<Dictionary> &expected)
{
    SQLiteRows result(columns);
    for (const Cells &row : rows) {
        Dictionary dictionary;
        for (std::size_t column = 0; column < columns.size(); ++column) {
            if (row[column]) {
                result.appendValue(*row[column]);
                dictionary.emplace(columns[column], *row[column]);
            } else {
                result.appendNull();
            }
        }
        expected.push_back(dictionary);
    }
    return result;
}

// Values of every size up to the largest, empty ones, NULLs and values that no longer fit in
// the rest of a block, over several blocks: each row reads back exactly what went in.
TEST(SQLiteRows, ValuesReadBackAcrossStorageBlocks)
{
    const std::vector<std::string> columns {"a", "b", "c"};
    std::vector<Cells> rows;
    const std::size_t sizes[] = {0, 1, 17, 4095, 65536, 300000, SQLiteRows::maximumValueBytes - 1,
        SQLiteRows::maximumValueBytes};
    for (int round = 0; round < 3; ++round) {
        for (std::size_t size : sizes) {
            const char letter = static_cast<char>('a' + rows.size() % 26);
            rows.push_back({std::string(size, letter), std::nullopt, std::to_string(rows.size())});
            rows.push_back({std::nullopt, std::string(), std::string(size / 2 + 1, letter)});
        }
    }
    std::vector<Dictionary> expected;
    const SQLiteRows result = built(columns, rows, expected);
    ASSERT_EQ(result.size(), rows.size());
    EXPECT_TRUE(result == expected);
    std::size_t index = 0;
    for (const SQLiteRows::Row row : result) {
        SCOPED_TRACE(index);
        const Cells &cells = rows[index++];
        for (std::size_t column = 0; column < columns.size(); ++column) {
            const auto value = row.find(columns[column]);
            ASSERT_EQ(value.has_value(), cells[column].has_value());
            if (value) {
                EXPECT_TRUE(*value == *cells[column]);
            }
        }
    }
    EXPECT_EQ(index, rows.size());

    const SQLiteRows copy = result;
    EXPECT_TRUE(copy == expected);
}

// A name shared by two columns holds the value of the one that is not NULL; a NULL or unknown
// column is absent, as in a dictionary.
TEST(SQLiteRows, ColumnsAreLookedUpByName)
{
    std::vector<Dictionary> expected;
    const SQLiteRows result = built({"a", "b", "a"}, {{std::nullopt, "x", "second"}, {"first", std::nullopt, std::nullopt}}, expected);
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].at("a"), "second");
    EXPECT_EQ(result[0].size(), 2u);
    EXPECT_EQ(result.back().at("a"), "first");
    EXPECT_FALSE(result.back().contains("b"));
    EXPECT_FALSE(result.back().find("c"));
    EXPECT_THROW((void)result.back().at("b"), std::out_of_range);
    EXPECT_TRUE(result == expected);
    EXPECT_FALSE(result == std::vector<Dictionary>({{{"a", "second"}, {"b", "x"}}, {{"a", "other"}}}));
    EXPECT_FALSE(result == std::vector<Dictionary>({{{"a", "second"}, {"b", "x"}}, {{"a", "first"}, {"b", ""}}}));
    EXPECT_FALSE(result == std::vector<Dictionary>({{{"a", "second"}, {"b", "x"}}}));
    EXPECT_TRUE(SQLiteRows().empty());
}

} // namespace
} // namespace quarnvel
