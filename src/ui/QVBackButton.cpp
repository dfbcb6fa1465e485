/*
 * Draws a disc under a child icon and takes clicks only inside the same circle, so the corners of
 * the square widget do nothing.
 */
#include "ui/QVBackButton.h"

#include "ui/QVIcon.h"
#include "ui/QVStyle.h"

#include <QPainter>

namespace quarnvel {

QVBackButton::QVBackButton(QWidget *parent)
    : QAbstractButton(parent)
{
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    auto *arrow = new QVIcon(QStringLiteral("arrow-left"), 20, this);
    // Centres the icon: (32 - 20) / 2 = 6 on each side.
    arrow->move(6, 6);
    QPalette palette = arrow->palette();
    palette.setColor(QPalette::WindowText, QVStyle::text());
    arrow->setPalette(palette);
}

void QVBackButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1 wide outline stays inside the widget.
    const QRectF disc = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(QVStyle::navFill());
    QColor outline = Qt::white;
    outline.setAlphaF(0.08f);
    painter.setPen(QPen(outline, 1));
    painter.drawEllipse(disc);
}

bool QVBackButton::hitButton(const QPoint &position) const
{
    // The centre is (16, 16); a click at (2, 2) gives 14² + 14² = 392, above 256, and misses.
    const QPointF offset = QPointF(position) - QRectF(rect()).center();
    return offset.x() * offset.x() + offset.y() * offset.y() <= 16.0 * 16.0;
}

} // namespace quarnvel
