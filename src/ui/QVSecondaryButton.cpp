#include "ui/QVSecondaryButton.h"

#include "ui/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

QVSecondaryButton::QVSecondaryButton(const QString &text, QWidget *parent)
    : QVCapsuleButton(text, 22, 44, parent)
{
}

void QVSecondaryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor outline = Qt::white;
    outline.setAlphaF(static_cast<float>(outlineOpacity(isDown())));
    painter.setPen(QPen(outline, 1));
    // Inside the edge, so the outline never enlarges the control.
    painter.drawPath(capsule(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)));
    painter.setPen(QVStyle::text());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace quarnvel
