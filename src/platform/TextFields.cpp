/*
 * Cuts text into pieces for parsers: splitFields drops empty pieces, splitColumns keeps them so
 * that a column's position stays meaningful. Both return views into the caller's text, which must
 * outlive them.
 */
#include "platform/TextFields.h"

#include <algorithm>

namespace quarnvel {

std::vector<std::string_view> splitFields(std::string_view text, std::string_view separators)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        // Adjacent separators give end == start, so "a,,b" yields just "a" and "b".
        if (end > start)
            fields.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return fields;
}

std::vector<std::string_view> splitColumns(std::string_view text, char separator)
{
    std::vector<std::string_view> columns;
    for (std::size_t start = 0;;) {
        const std::size_t end = text.find(separator, start);
        columns.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return columns;
        // After a trailing separator start equals the size, which substr allows: "a:" gives "a"
        // and "", and empty text one empty column.
        start = end + 1;
    }
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace quarnvel
