/*
 * Paints a capsule button in layers, fill first, then border, then text, so the label stays on
 * top.
 */
#include "ui/QVPill.h"

#include "ui/QVCapsuleButton.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

// The painter keeps the opacity, pen and font set here.
void paintPill(QPainter &painter, const QAbstractButton &button, const QVPillLook &look)
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (!button.isEnabled())
        painter.setOpacity(look.disabledOpacity);
    const QRectF bounds = button.rect();
    painter.fillPath(QVCapsuleButton::capsule(bounds), look.fill);
    if (look.border) {
        painter.setPen(QPen(*look.border, 1));
        // Inset by half the pen's width, so the line's outer side meets the edge.
        painter.drawPath(QVCapsuleButton::capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));
    }
    painter.setPen(look.ink);
    painter.setFont(button.font());
    painter.drawText(button.rect(), Qt::AlignCenter, button.text());
}

} // namespace quarnvel
