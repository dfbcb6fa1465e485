/*
 * Works on UTF-8 text by Unicode rules: case changes go through ICU strings, while skipping,
 * trimming and counting step through the bytes with codePointAt. Ill-formed bytes raise no error
 * and are not white space. Positions are byte offsets, held as int32_t for ICU, so a text must be
 * shorter than 2 GiB.
 */
#include "apps/startup/AppsStartupText.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace quarnvel {

namespace {

icu::UnicodeString unicodeOf(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// The code point at position and the position after it; ill-formed bytes are U+FFFD.
std::pair<UChar32, std::size_t> codePointAt(std::string_view text, std::size_t position)
{
    int32_t index = static_cast<int32_t>(position);
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const std::uint8_t *>(text.data()), index, static_cast<int32_t>(text.size()), c);
    return {c < 0 ? 0xFFFD : c, static_cast<std::size_t>(index)};
}

bool isLineBreak(UChar32 c)
{
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isHorizontalSpace(UChar32 c)
{
    return u_isUWhiteSpace(c) && !isLineBreak(c);
}

} // namespace

// The root locale keeps the result independent of the user's language: "I" becomes "i" under
// Turkish settings too.
std::string startupLowercased(std::string_view text)
{
    std::string out;
    unicodeOf(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

std::string startupCaseFolded(std::string_view text)
{
    std::string out;
    unicodeOf(text).foldCase().toUTF8String(out);
    return out;
}

std::size_t skipStartupWhiteSpace(std::string_view text, std::size_t from)
{
    while (from < text.size()) {
        const auto [c, next] = codePointAt(text, from);
        if (!u_isUWhiteSpace(c))
            break;
        from = next;
    }
    return from;
}

bool isStartupBlank(std::string_view text)
{
    return skipStartupWhiteSpace(text, 0) == text.size();
}

std::string_view trimmedHorizontal(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const auto [c, next] = codePointAt(text, start);
        if (!isHorizontalSpace(c))
            break;
        start = next;
    }
    std::size_t end = text.size();
    while (end > start) {
        // Steps back over continuation bytes (10xxxxxx) to the first byte of the character: a
        // no-break space is C2 A0, so the step goes from A0 to C2.
        std::size_t previous = end - 1;
        while (previous > start && (static_cast<unsigned char>(text[previous]) & 0xC0) == 0x80)
            --previous;
        const auto [c, next] = codePointAt(text, previous);
        // When next is not end, the bytes stepped over do not form one character, and trimming
        // stops there.
        if (next != end || !isHorizontalSpace(c))
            break;
        end = previous;
    }
    return text.substr(start, end - start);
}

std::size_t startupCharacterCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t position = 0; position < text.size(); ++count)
        position = codePointAt(text, position).second;
    return count;
}

} // namespace quarnvel
