#include "status/ui/StatusFittedText.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <cmath>

namespace quarnvel {

StatusFittedText StatusFittedText::fit(const QFont &font, const QString &text, int width, double minimumScale)
{
    const int full = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const int smallest = std::max(1, static_cast<int>(std::ceil(full * minimumScale)));
    QFont fitted = font;
    for (int size = full; size >= smallest; --size) {
        fitted.setPixelSize(size);
        if (QFontMetrics(fitted).horizontalAdvance(text) <= width)
            return {fitted, text, static_cast<double>(size) / full};
    }
    return {fitted, QFontMetrics(fitted).elidedText(text, Qt::ElideRight, std::max(width, 0)),
        static_cast<double>(smallest) / full};
}

} // namespace quarnvel
