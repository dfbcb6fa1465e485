/*
 * Draws a capsule switch and leaves the toggling to QAbstractButton. The widget's paintEvent hands
 * its state to the static paint, which works from its arguments alone and so needs no switch
 * widget.
 */
#include "ui/QVSwitch.h"

#include "ui/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

QVSwitch::QVSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
    // Tab reaches the switch but a click does not focus it, so clicking alone brings up no focus
    // outline.
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(trackSize);
}

QSize QVSwitch::sizeHint() const
{
    return trackSize;
}

bool QVSwitch::hitButton(const QPoint &position) const
{
    return rect().contains(position);
}

void QVSwitch::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), isChecked(), isEnabled(), hasFocus());
}

void QVSwitch::paint(QPainter &painter, const QRectF &bounds, bool on, bool enabled, bool focused)
{
    // Keeps the opacity, pen, brush and hint set below from leaking into the caller's later
    // painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    if (!enabled)
        painter.setOpacity(painter.opacity() * 0.4);
    const QRectF track = bounds.adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    if (on) {
        painter.fillPath(capsule, QVStyle::success());
    } else {
        QColor off = Qt::white;
        off.setAlphaF(0.16f);
        painter.fillPath(capsule, off);
    }
    if (focused) {
        painter.setPen(QPen(QVStyle::text(), 1));
        painter.drawPath(capsule);
    }
    // At 34 x 20 the track is 33 x 19 and the knob 15 wide; its left edge moves from 2.5 when off
    // to 16.5 when on.
    const qreal knob = track.height() - 4;
    const qreal x = on ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
    painter.restore();
}

} // namespace quarnvel
