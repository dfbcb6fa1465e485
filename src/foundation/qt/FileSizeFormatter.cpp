/*
 * Turns a byte count into a short text by picking the largest unit the count reaches, rounding to
 * that unit's digits and then correcting the edges.
 */
#include "foundation/qt/FileSizeFormatter.h"

#include <array>
#include <cmath>

namespace quarnvel {

namespace {

struct Unit {
    double bytes;
    const char *name;
    int fractionDigits;
};

constexpr std::array<Unit, 4> units {{{1e3, "KB", 0}, {1e6, "MB", 1}, {1e9, "GB", 2}, {1e12, "TB", 2}}};

double rounded(double value, int fractionDigits)
{
    const double scale = std::pow(10.0, fractionDigits);
    return std::round(value * scale) / scale;
}

} // namespace

FileSizeFormatter::FileSizeFormatter(QLocale locale)
    : m_locale(std::move(locale))
{
}

QString FileSizeFormatter::string(std::int64_t byteCount) const
{
    const QLocale locale = m_locale.value_or(QLocale());
    if (byteCount <= 0)
        return locale.toString(0) + QStringLiteral(" KB");
    const auto bytes = static_cast<double>(byteCount);
    // Starts at KB and stops at TB, so larger counts stay in TB; 1,250,000 reaches MB, gives 1.25
    // and rounds to 1.3.
    std::size_t index = 0;
    while (index + 1 < units.size() && bytes >= units[index + 1].bytes)
        ++index;
    double value = rounded(bytes / units[index].bytes, units[index].fractionDigits);
    // 999,999 bytes round to 1,000 KB, which the next unit writes as 1 MB.
    if (index + 1 < units.size() && value >= 1000) {
        ++index;
        value = rounded(bytes / units[index].bytes, units[index].fractionDigits);
    }
    // 400 bytes give 0.4, which rounds to 0 KB; a count above zero must not read as empty.
    value = std::max(value, 1.0);
    return locale.toString(value, 'f', QLocale::FloatingPointShortest) + u' ' + QLatin1String(units[index].name);
}

} // namespace quarnvel
