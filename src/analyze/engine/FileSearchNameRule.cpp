/*
 * Decides whether a name contains the searched text and whether it begins with it. The constructor
 * prepares the text once in each form needed, so a test converts only the name. ASCII pairs are
 * compared byte by byte; others go through ICU.
 */
#include "analyze/engine/FileSearchNameRule.h"

#include <algorithm>
#include <iterator>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quarnvel {

namespace {

icu::UnicodeString unicodeText(std::string_view text)
{
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Decomposing first splits "É" into "E" and a combining accent; dropping the accent and folding
// case leaves "e".
icu::UnicodeString foldedText(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString decomposed = unicodeText(text);
    if (U_SUCCESS(status))
        decomposed = nfd->normalize(decomposed, status);
    icu::UnicodeString bare;
    for (int32_t i = 0; i < decomposed.length();) {
        const UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK)
            bare.append(c);
        // A character outside the basic plane takes two UTF-16 units, so the step is 1 or 2.
        i += U16_LENGTH(c);
    }
    return bare.foldCase();
}

bool isAscii(std::string_view text)
{
    unsigned char any = 0;
    for (const char c : text)
        any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

char lowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

struct FileSearchNameRule::Folded {
    icu::UnicodeString text; // decomposed, bare of marks, case folded
    // Keeps its accents, unlike text: "École" matches "ec" but does not begin with it.
    icu::UnicodeString lower;
};

FileSearchNameRule::FileSearchNameRule(std::string_view text)
    : m_folded(std::make_unique<const Folded>(Folded {foldedText(text), unicodeText(text).toLower()}))
{
    // An empty text also leaves m_ascii empty, which sends every name to the full rule.
    if (!text.empty() && isAscii(text))
        std::ranges::transform(text, std::back_inserter(m_ascii), lowerAscii);
}

FileSearchNameRule::~FileSearchNameRule() = default;

bool FileSearchNameRule::matches(std::string_view name) const
{
    if (m_ascii.empty() || !isAscii(name))
        return matchesFolded(name);
    // Only the name's byte is lowered; m_ascii already is.
    const auto found = std::ranges::search(name, m_ascii, [](char a, char b) { return lowerAscii(a) == b; });
    return !found.empty();
}

bool FileSearchNameRule::matchesFolded(std::string_view name) const
{
    return foldedText(name).indexOf(m_folded->text) >= 0;
}

bool FileSearchNameRule::begins(std::string_view name) const
{
    // The length test comes first, so a name shorter than the text never compares as equal.
    if (!m_ascii.empty() && isAscii(name))
        return name.size() >= m_ascii.size()
            && std::ranges::equal(
                name.substr(0, m_ascii.size()), m_ascii, [](char a, char b) { return lowerAscii(a) == b; });
    return unicodeText(name).toLower().startsWith(m_folded->lower);
}

} // namespace quarnvel
