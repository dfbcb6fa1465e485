#include "apps/updates/check/AppsUpdatePageScript.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace quarnvel {

namespace {

// A word character as the regular-expression engine's \b sees it.
bool isWordCharacter(UChar32 c)
{
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_charType(c) == U_NON_SPACING_MARK
        || u_charType(c) == U_ENCLOSING_MARK || u_charType(c) == U_COMBINING_SPACING_MARK
        || u_charType(c) == U_DECIMAL_DIGIT_NUMBER || u_charType(c) == U_CONNECTOR_PUNCTUATION || c == 0x200C
        || c == 0x200D;
}

// A word boundary right before offset, which holds an ASCII letter.
bool boundaryBefore(std::string_view text, std::size_t offset)
{
    if (offset == 0)
        return true;
    auto index = static_cast<std::int32_t>(offset);
    UChar32 previous = 0;
    U8_PREV(reinterpret_cast<const std::uint8_t *>(text.data()), 0, index, previous);
    return previous < 0 || !isWordCharacter(previous);
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// The tag holds \bname=["']value["'] somewhere.
bool hasAttribute(std::string_view tag, std::string_view name, std::string_view value)
{
    for (std::size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const std::size_t open = at + name.size();
        const std::size_t close = open + 1 + value.size();
        if (boundaryBefore(tag, at) && close < tag.size() && isQuote(tag[open])
            && tag.substr(open + 1, value.size()) == value && isQuote(tag[close]))
            return true;
    }
    return false;
}

} // namespace

std::optional<std::string_view> serializedServerData(std::string_view page)
{
    constexpr std::string_view opening = "<script";
    constexpr std::string_view closing = "</script>";
    // A later start tag before the same ">" sees only a suffix of this one's attributes, so
    // after a miss the search goes on past the ">": one pass over the page.
    for (std::size_t start = page.find(opening); start != std::string_view::npos;) {
        const std::size_t tagEnd = page.find('>', start + opening.size());
        if (tagEnd == std::string_view::npos)
            return std::nullopt; // no later start tag can close either
        // The tag keeps "<script" in front, so \b sees the letter before an attribute.
        const std::string_view tag = page.substr(start, tagEnd - start);
        if (!hasAttribute(tag, "id=", "serialized-server-data") || !hasAttribute(tag, "type=", "application/json")) {
            start = page.find(opening, tagEnd);
            continue;
        }
        const std::size_t contentStart = tagEnd + 1;
        const std::size_t contentEnd = page.find(closing, contentStart);
        if (contentEnd == std::string_view::npos)
            return std::nullopt; // nor can any later one find its end
        return page.substr(contentStart, contentEnd - contentStart);
    }
    return std::nullopt;
}

} // namespace quarnvel
