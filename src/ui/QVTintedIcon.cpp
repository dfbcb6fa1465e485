/*
 * Paints a named icon in one colour and reuses the tinted image until the box size or the device's
 * pixel ratio changes.
 */
#include "ui/QVTintedIcon.h"

#include "ui/QVImages.h"

#include <QPainter>

namespace quarnvel {

QVTintedIcon::QVTintedIcon(QString name, QColor tint)
    : m_name(std::move(name))
    , m_tint(tint)
{
}

void QVTintedIcon::paint(QPainter &painter, const QRect &box) const
{
    const qreal scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    if (m_image.isNull() || m_image.devicePixelRatio() != scale || m_size != box.size()) {
        const QVImage image = QVImages::shared().icon(m_name, QStringLiteral("tabler-"));
        // Leaves the cache untouched, so the next paint looks the picture up again.
        if (image.isEmpty())
            return;
        m_image = image.tinted(box.size(), m_tint, scale);
        m_size = box.size();
    }
    painter.drawImage(box.topLeft(), m_image);
}

} // namespace quarnvel
