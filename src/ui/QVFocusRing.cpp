#include "ui/QVFocusRing.h"

#include "ui/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace quarnvel {

QVFocusRing::QVFocusRing(QWidget *parent)
    : QFocusFrame(parent)
{
    setObjectName(QStringLiteral("qv-focus-ring"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void QVFocusRing::paintEvent(QPaintEvent *)
{
    if (!widget())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The frame stands its style's margin outside the control on every side.
    const QRectF outline = QRectF(rect()).adjusted(width / 2.0, width / 2.0, -width / 2.0, -width / 2.0);
    // Small controls are capsules in this kit; large ones have the cards' corners.
    const qreal radius = outline.height() <= 40 ? outline.height() / 2 : 8;
    painter.setPen(QPen(QVStyle::white(0.85), width));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(outline, std::min(radius, outline.width() / 2), std::min(radius, outline.width() / 2));
}

} // namespace quarnvel
