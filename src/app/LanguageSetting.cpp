#include "app/LanguageSetting.h"

#include <unicode/locid.h>

namespace quarnvel {

void applyLocale(const QLocale &locale)
{
    QLocale::setDefault(locale);
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale(locale.name().toStdString().c_str()), status);
    // A name ICU does not know leaves its previous default, which still formats.
    (void)status;
}

} // namespace quarnvel
