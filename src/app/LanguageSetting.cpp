#include "app/LanguageSetting.h"

#include <unicode/locid.h>

#include <string>

namespace quarnvel {

void applyLocale(const QLocale &locale)
{
    QLocale::setDefault(locale);
    UErrorCode status = U_ZERO_ERROR;
    // Qt calls the POSIX locale "C", which ICU reads as its root locale: "-9 s" instead of
    // "9 seconds ago". ICU's own name for it writes English.
    const std::string name = locale.language() == QLocale::C ? "en_US_POSIX" : locale.name().toStdString();
    icu::Locale::setDefault(icu::Locale(name.c_str()), status);
    // A name ICU does not know leaves its previous default, which still formats.
    (void)status;
}

} // namespace quarnvel
