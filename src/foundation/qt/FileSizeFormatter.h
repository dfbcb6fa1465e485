#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>

namespace quarnvel {

// Sizes in decimal file units (1 KB = 1,000 bytes), kilobytes to terabytes, with the
// digits the magnitude deserves: none for KB, one for MB, two for GB and TB, trailing
// zeros dropped, the number in the locale's style. Zero reads "0 KB".
class FileSizeFormatter {
public:
    explicit FileSizeFormatter(QLocale locale);
    // In the application's locale at each call, so a changed language setting shows at once.
    FileSizeFormatter() = default;

    // A negative count reads like 0; a positive count below 1 KB reads "1 KB".
    [[nodiscard]] QString string(std::int64_t byteCount) const;

private:
    std::optional<QLocale> m_locale;
};

} // namespace quarnvel
