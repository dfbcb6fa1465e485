/*
 * Trims and folds UTF-8 text by way of ICU's UTF-16 strings, stepping by code point so that
 * surrogate pairs stay whole. Folding decomposes the text, drops non-spacing marks and then folds
 * case.
 */
#include "foundation/TextFolding.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace quarnvel {

namespace {

bool isTrimmable(UChar32 c)
{
    return u_isUWhiteSpace(c) != 0;
}

icu::UnicodeString trimmed(const icu::UnicodeString &text)
{
    int32_t start = 0;
    int32_t end = text.length();
    while (start < end && isTrimmable(text.char32At(start)))
        start = text.moveIndex32(start, 1);
    while (end > start) {
        const int32_t previous = text.moveIndex32(end, -1);
        if (!isTrimmable(text.char32At(previous)))
            break;
        end = previous;
    }
    // The result aliases text's buffer instead of copying it, so text must outlive it. In
    // trimmedText the temporary lasts to the end of the full expression, past toUTF8String.
    return text.tempSubStringBetween(start, end);
}

} // namespace

std::string trimmedText(std::string_view text)
{
    std::string out;
    trimmed(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))))
        .toUTF8String(out);
    return out;
}

std::string foldedForSearch(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
    icu::UnicodeString source
        = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status))
        decomposed = source;
    icu::UnicodeString kept;
    for (int32_t i = 0; i < decomposed.length(); i = decomposed.moveIndex32(i, 1)) {
        const UChar32 c = decomposed.char32At(i);
        // A decomposed "é" is "e" followed by U+0301, a non-spacing mark, so only the "e" is kept.
        // Without the decomposition the accent would be part of the letter and stay.
        if (u_charType(c) != U_NON_SPACING_MARK)
            kept.append(c);
    }
    kept.foldCase();
    std::string out;
    kept.toUTF8String(out);
    return out;
}

} // namespace quarnvel
