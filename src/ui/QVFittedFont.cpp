/*
 * Finds a font size for one line by measuring it at each whole pixel size, largest first.
 */
#include "ui/QVFittedFont.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>
#include <cmath>

namespace quarnvel {

QFont fittedFont(const QFont &font, const QString &text, int width, double minimumScale)
{
    // A font sized in points reports a pixel size of -1, so its resolved size is used.
    const int full = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    // Rounded up to stay within the scale: 15 pixels at 0.7 gives 11, so 15 to 12 are measured and
    // 11 is returned unmeasured.
    const int smallest = std::max(1, static_cast<int>(std::ceil(full * minimumScale)));
    QFont fitted = font;
    for (int size = full; size > smallest; --size) {
        fitted.setPixelSize(size);
        if (QFontMetrics(fitted).horizontalAdvance(text) <= width)
            return fitted;
    }
    fitted.setPixelSize(smallest);
    return fitted;
}

} // namespace quarnvel
