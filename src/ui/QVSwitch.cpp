#include "ui/QVSwitch.h"

#include "ui/QVStyle.h"

#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

namespace {

constexpr QSize trackSize {34, 20};

} // namespace

QVSwitch::QVSwitch(const QString &accessibleName, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setAccessibleName(accessibleName);
    setCursor(Qt::PointingHandCursor);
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
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QPainterPath capsule;
    capsule.addRoundedRect(track, radius, radius);
    if (isChecked()) {
        painter.fillPath(capsule, QVStyle::success());
    } else {
        QColor off = Qt::white;
        off.setAlphaF(0.16f);
        painter.fillPath(capsule, off);
    }
    if (hasFocus()) {
        painter.setPen(QPen(QVStyle::text(), 1));
        painter.drawPath(capsule);
    }
    const qreal knob = track.height() - 4;
    const qreal x = isChecked() ? track.right() - 2 - knob : track.left() + 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + 2, knob, knob));
}

} // namespace quarnvel
