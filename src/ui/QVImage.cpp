/*
 * Draws an SVG picture in one of two ways: a plain picture goes straight through the renderer, a
 * template goes through an offscreen mask recoloured to one tint. paint picks the way and asks
 * tinted for a mask at the target's own pixel density. Copies of a picture share one renderer.
 */
#include "ui/QVImage.h"

#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>

namespace quarnvel {

QVImage::QVImage(std::shared_ptr<QSvgRenderer> renderer, bool isTemplate)
    : m_renderer(std::move(renderer))
    , m_template(isTemplate)
{
}

bool QVImage::isEmpty() const
{
    return !m_renderer || !m_renderer->isValid();
}

void QVImage::paint(QPainter &painter, const QRectF &rect, const QColor &tint) const
{
    if (isEmpty() || rect.isEmpty())
        return;
    if (!m_template) {
        m_renderer->render(&painter, rect);
        return;
    }
    const QImage mask = tinted(rect.size(), tint, deviceScale(painter));
    painter.drawImage(rect.topLeft(), mask);
}

qreal QVImage::deviceScale(const QPainter &painter)
{
    const QPaintDevice *target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : painter.device();
    return target ? target->devicePixelRatioF() : 1.0;
}

QImage QVImage::tinted(const QSizeF &size, const QColor &tint, qreal scale) const
{
    // Tint through an offscreen mask so overlapping strokes keep one even colour.
    const QSize pixels(
        static_cast<int>(std::ceil(size.width() * scale)), static_cast<int>(std::ceil(size.height() * scale)));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter below works in points: 10.2 points at scale 2 give 21
    // pixels, rounded up so no edge is cut.
    mask.setDevicePixelRatio(scale);
    mask.fill(Qt::transparent);
    if (isEmpty() || pixels.isEmpty())
        return mask;
    QPainter maskPainter(&mask);
    maskPainter.setRenderHint(QPainter::Antialiasing);
    m_renderer->render(&maskPainter, QRectF(QPointF(0, 0), size));
    // SourceIn keeps the coverage already drawn and replaces its colour with the tint.
    maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    maskPainter.fillRect(QRectF(QPointF(0, 0), size), tint);
    return mask;
}

} // namespace quarnvel
