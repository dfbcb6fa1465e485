#include "ui/QVImage.h"

#include <QImage>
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
    // Tint through an offscreen mask so overlapping strokes keep one even colour.
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize pixels(
        static_cast<int>(std::ceil(rect.width() * scale)), static_cast<int>(std::ceil(rect.height() * scale)));
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    mask.setDevicePixelRatio(scale);
    mask.fill(Qt::transparent);
    {
        QPainter maskPainter(&mask);
        maskPainter.setRenderHint(QPainter::Antialiasing);
        m_renderer->render(&maskPainter, QRectF(QPointF(0, 0), rect.size()));
        maskPainter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        maskPainter.fillRect(QRectF(QPointF(0, 0), rect.size()), tint);
    }
    painter.drawImage(rect.topLeft(), mask);
}

} // namespace quarnvel
