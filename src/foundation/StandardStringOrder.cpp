/*
 * Orders text by way of a byte key: a validity byte, then the NFC form or the raw bytes, compared
 * as unsigned bytes. standardLess rests on standardCompare, which builds both keys unless the two
 * texts are ASCII.
 */
#include "foundation/StandardStringOrder.h"

#include "foundation/Utf8.h"

#include <algorithm>
#include <string>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

namespace quarnvel {

namespace {

bool isAscii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Appends the NFC form of text, or text itself when it cannot be composed.
void appendComposed(std::string_view text, std::string &out)
{
    const std::size_t before = out.size();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_SUCCESS(status)) {
        icu::StringByteSink<std::string> sink(&out);
        nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
        if (U_SUCCESS(status))
            return;
    }
    // A failed normalization may have left part of its output behind, so out is cut back to what
    // the caller passed in before the raw text is added.
    out.resize(before);
    out += text;
}

int byteCompare(std::string_view a, std::string_view b)
{
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

std::string standardSortKey(std::string_view text)
{
    // The first byte puts valid text before the rest, so the order stays total.
    const bool valid = isValidUtf8(text);
    std::string key(1, valid ? '\0' : '\1');
    if (valid && !isAscii(text))
        appendComposed(text, key);
    else
        key += text;
    return key;
}

bool standardLess(std::string_view a, std::string_view b)
{
    return standardCompare(a, b) < 0;
}

int standardCompare(std::string_view a, std::string_view b)
{
    // NFC leaves ASCII unchanged and both keys would begin with the same byte, so comparing the
    // texts directly gives the same order without building keys.
    if (isAscii(a) && isAscii(b))
        return byteCompare(a, b);
    return byteCompare(standardSortKey(a), standardSortKey(b));
}

} // namespace quarnvel
