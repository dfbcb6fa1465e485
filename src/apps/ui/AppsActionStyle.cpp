/*
 * Measures and draws a capsule button; both methods use the same 12-point font, so a rectangle of
 * the measured width holds the title with its padding.
 */
#include "apps/ui/AppsActionStyle.h"

#include "ui/QVStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace quarnvel {

int AppsActionStyle::width(const QString &title)
{
    return QFontMetrics(QVStyle::systemFont(12)).horizontalAdvance(title) + 2 * horizontalPadding;
}

void AppsActionStyle::paint(QPainter &painter, const QRect &rect, const QString &title, bool pressed)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::white;
    fill.setAlphaF(pressed ? 0.8F : 1.0F);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
    // The fill was drawn without a pen, so one must be set again or the title would not show.
    painter.setPen(Qt::black);
    painter.setFont(QVStyle::systemFont(12));
    painter.drawText(rect, Qt::AlignCenter, title);
    painter.restore();
}

} // namespace quarnvel
