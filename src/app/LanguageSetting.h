#pragma once

#include <QLocale>

namespace quarnvel {

// Makes locale the one every date, number and byte text of the application is written in:
// Qt's default locale and ICU's.
void applyLocale(const QLocale &locale);

} // namespace quarnvel
