/*
 * Paints a widget by copying an image kept for the same text, state, font, palette, size, pixel
 * ratio and format, and draws that image first when no slot matches. Four slots are filled in
 * turn, so a fifth distinct state replaces the first.
 */
#include "desktoptools/ui/KeptPainting.h"

#include <QPaintEngine>
#include <QPainter>
#include <QWidget>

#include <algorithm>

namespace quarnvel {

bool KeptPainting::paint(QPainter &painter, const QWidget &widget, const QString &text, std::vector<int> state,
    const std::function<void(QPainter &)> &draw)
{
    const QBrush background = widget.palette().brush(widget.backgroundRole());
    const QPaintDevice *target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (!widget.autoFillBackground() || background.style() != Qt::SolidPattern || !background.isOpaque() || !target
        || target->devType() != QInternal::Image || !painter.transform().isIdentity() || widget.size().isEmpty())
        return false;
    const auto *image = static_cast<const QImage *>(target);
    Made made {text, std::move(state), widget.font(), widget.palette().cacheKey(), widget.size(),
        image->devicePixelRatio(), image->format()};
    auto kept = std::ranges::find_if(m_kept, [&](const Kept &one) { return !one.image.isNull() && one.made == made; });
    if (kept == m_kept.end()) {
        kept = m_kept.begin() + static_cast<std::ptrdiff_t>(m_next);
        m_next = (m_next + 1) % m_kept.size();
        kept->made = std::move(made);
        // The image is sized in device pixels: 100 by 20 at a ratio of 1.5 becomes 150 by 30.
        // Setting the ratio afterwards lets draw keep using the widget's coordinates.
        kept->image = QImage(kept->made.size * kept->made.ratio, kept->made.format);
        kept->image.setDevicePixelRatio(kept->made.ratio);
        kept->image.fill(background.color());
        QPainter onto(&kept->image);
        // A painter on an image does not start with the widget's font.
        onto.setFont(kept->made.font);
        draw(onto);
    }
    painter.drawImage(QPoint(0, 0), kept->image);
    return true;
}

} // namespace quarnvel
