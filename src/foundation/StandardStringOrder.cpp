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

std::string composed(std::string_view text)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    nfc->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr, status);
    return U_SUCCESS(status) ? out : std::string(text);
}

int byteCompare(std::string_view a, std::string_view b)
{
    const int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int standardCompare(std::string_view a, std::string_view b)
{
    if (isAscii(a) && isAscii(b))
        return byteCompare(a, b);
    const bool textA = isValidUtf8(a);
    const bool textB = isValidUtf8(b);
    // Valid text before names that are not, so the order stays total.
    if (textA != textB)
        return textA ? -1 : 1;
    return textA ? byteCompare(composed(a), composed(b)) : byteCompare(a, b);
}

} // namespace quarnvel
