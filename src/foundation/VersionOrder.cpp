/*
 * Decides whether one version text is newer than another. isNewer drops input that valid refuses,
 * trims the rest, and has parsed split each side into a list of numbers and a case-folded suffix.
 * The numbers decide first; the suffixes count only when the numbers tie, and compareSuffixes is
 * reached only when both sides have one. False therefore covers equal, older and not comparable
 * alike.
 */
#include "foundation/VersionOrder.h"

#include "foundation/TextFolding.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <vector>

namespace quarnvel {

namespace {

constexpr std::size_t longestVersion = 256;

struct ParsedVersion {
    std::vector<std::int64_t> numbers;
    icu::UnicodeString suffix;
};

// Pieces of ASCII digits only; another script's digits, a fraction or an overflow read as 0.
std::int64_t pieceValue(std::string_view piece)
{
    if (!std::ranges::all_of(piece, [](char c) { return c >= '0' && c <= '9'; }))
        return 0;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    return error == std::errc() && end == piece.data() + piece.size() ? value : 0;
}

// "v1.2-RC3" gives the numbers {1, 2} and the suffix "-rc3". Only a lower-case v is skipped, so
// "V1.2" yields no numbers and isNewer answers false for it.
ParsedVersion parsed(std::string_view text)
{
    if (text.starts_with('v'))
        text.remove_prefix(1);
    const auto length = static_cast<std::int32_t>(text.size());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    std::int32_t offset = 0;
    while (offset < length) {
        std::int32_t next = offset;
        UChar32 c = 0;
        U8_NEXT(bytes, next, length, c);
        // Ill-formed bytes give a negative c and end the prefix. A numeric character of another
        // script stays in the prefix, where pieceValue turns its whole piece into 0. offset moves
        // only past accepted characters, so the suffix starts exactly at the first rejected one.
        if (c != '.' && (c < 0 || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) == U_NT_NONE))
            break;
        offset = next;
    }
    ParsedVersion version;
    const std::string_view prefix = text.substr(0, static_cast<std::size_t>(offset));
    std::size_t start = 0;
    while (start <= prefix.size()) {
        // The clamp lets the last piece end at the end of the prefix when no dot follows. Empty
        // pieces are skipped, not counted as 0: "1..2" gives {1, 2}.
        const std::size_t dot = std::min(prefix.find('.', start), prefix.size());
        if (dot > start)
            version.numbers.push_back(pieceValue(prefix.substr(start, dot - start)));
        start = dot + 1;
    }
    const std::string_view rest = text.substr(static_cast<std::size_t>(offset));
    version.suffix = icu::UnicodeString::fromUTF8(icu::StringPiece(rest.data(), static_cast<std::int32_t>(rest.size())));
    version.suffix.foldCase();
    return version;
}

bool isAsciiDigit(UChar32 c)
{
    return c >= '0' && c <= '9';
}

// Case-insensitive (both sides are folded already), runs of digits compared by value.
int compareSuffixes(const icu::UnicodeString &left, const icu::UnicodeString &right)
{
    std::int32_t i = 0;
    std::int32_t j = 0;
    while (i < left.length() && j < right.length()) {
        const UChar32 a = left.char32At(i);
        const UChar32 b = right.char32At(j);
        // "rc10" against "rc9" compares runs of length 2 and 1, so 10 is larger without converting
        // either, and a run of any length cannot overflow. Zeros are skipped first, so "rc07"
        // equals "rc7"; a run of zeros alone becomes empty and ranks below any other number.
        if (isAsciiDigit(a) && isAsciiDigit(b)) {
            while (i < left.length() && left.charAt(i) == '0')
                ++i;
            while (j < right.length() && right.charAt(j) == '0')
                ++j;
            std::int32_t endLeft = i;
            std::int32_t endRight = j;
            while (endLeft < left.length() && isAsciiDigit(left.charAt(endLeft)))
                ++endLeft;
            while (endRight < right.length() && isAsciiDigit(right.charAt(endRight)))
                ++endRight;
            // Without leading zeros the longer run is the larger number.
            if (endLeft - i != endRight - j)
                return endLeft - i < endRight - j ? -1 : 1;
            if (const int order = left.compare(i, endLeft - i, right, j, endRight - j); order != 0)
                return order < 0 ? -1 : 1;
            i = endLeft;
            j = endRight;
            continue;
        }
        if (a != b)
            return a < b ? -1 : 1;
        i = left.moveIndex32(i, 1);
        j = right.moveIndex32(j, 1);
    }
    // Everything up to the shorter end was equal, so the suffix with text left is the larger:
    // "-beta.1" comes after "-beta".
    if (i < left.length())
        return 1;
    if (j < right.length())
        return -1;
    return 0;
}

} // namespace

bool VersionOrder::valid(std::string_view text)
{
    // The size limit also keeps the casts to 32-bit lengths, here and in parsed, within range.
    if (text.empty() || text.size() > longestVersion)
        return false;
    const auto length = static_cast<std::int32_t>(text.size());
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    for (std::int32_t offset = 0; offset < length;) {
        UChar32 c = 0;
        U8_NEXT(bytes, offset, length, c);
        // Ill-formed UTF-8 is no version either.
        if (c < 0)
            return false;
        const auto type = u_charType(c);
        if (type == U_CONTROL_CHAR || type == U_FORMAT_CHAR)
            return false;
    }
    return true;
}

bool VersionOrder::isNewer(std::string_view candidate, std::string_view reference)
{
    if (!valid(candidate) || !valid(reference))
        return false;
    const ParsedVersion left = parsed(trimmedText(candidate));
    const ParsedVersion right = parsed(trimmedText(reference));
    if (left.numbers.empty() || right.numbers.empty())
        return false;
    // Missing pieces count as 0: "1.2" ties with "1.2.0", while "1.2.1" is newer than "1.2".
    const std::size_t count = std::max(left.numbers.size(), right.numbers.size());
    for (std::size_t index = 0; index < count; ++index) {
        const std::int64_t a = index < left.numbers.size() ? left.numbers[index] : 0;
        const std::int64_t b = index < right.numbers.size() ? right.numbers[index] : 0;
        if (a != b)
            return a > b;
    }
    // Exactly one side has a suffix, and the side without it wins: "2.0" is newer than "2.0-beta",
    // not the reverse.
    if (left.suffix.isEmpty() != right.suffix.isEmpty())
        return left.suffix.isEmpty();
    if (left.suffix.isEmpty())
        return false;
    return compareSuffixes(left.suffix, right.suffix) > 0;
}

} // namespace quarnvel
