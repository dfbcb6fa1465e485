/*
 * Builds a name's comparison key with ICU, so that "É" and "e" plus a combining acute give the
 * same string.
 */
#include "apps/updates/install/AppsUpdateZip.h"

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

namespace quarnvel {

std::string AppsUpdateZip::foldedKey(std::string_view name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2 *nfc = icu::Normalizer2::getNFCInstance(status);
    const icu::UnicodeString source
        = icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
    icu::UnicodeString key = U_SUCCESS(status) ? nfc->normalize(source, status) : source;
    // Without a normalised form, the plain text is folded instead.
    if (U_FAILURE(status))
        key = source;
    key.foldCase();
    std::string out;
    key.toUTF8String(out);
    return out;
}

} // namespace quarnvel
