/*
 * Shrinks the font through fittedFont, then elides only if the text is still too wide at that
 * size.
 */
#include "status/ui/StatusFittedText.h"

#include "ui/QVFittedFont.h"

#include <QFontInfo>
#include <QFontMetrics>

#include <algorithm>

namespace quarnvel {

StatusFittedText StatusFittedText::fit(const QFont &font, const QString &text, int width, double minimumScale)
{
    // pixelSize is -1 for a font set in points, so its resolved size serves as the full size.
    const int full = font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
    const QFont fitted = fittedFont(font, text, width, minimumScale);
    const double scale = static_cast<double>(fitted.pixelSize()) / full;
    const QFontMetrics metrics(fitted);
    if (metrics.horizontalAdvance(text) <= width)
        return {fitted, text, scale};
    // The width can be negative once a caller has taken off its padding.
    return {fitted, metrics.elidedText(text, Qt::ElideRight, std::max(width, 0)), scale};
}

} // namespace quarnvel
