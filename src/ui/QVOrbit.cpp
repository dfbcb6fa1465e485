/*
 * Scales a fixed outline of four cubic curves into the rectangle it is given.
 */
#include "ui/QVOrbit.h"

namespace quarnvel {

QPainterPath QVOrbit::path(const QRectF &rect)
{
    // Designed in a 294 x 37.6 box.
    const qreal sx = rect.width() / 294.0;
    const qreal sy = rect.height() / 37.6;
    // Each axis scales by itself: a 294 x 38 rectangle gives sx = 1 and sy of about 1.011.
    const auto at = [&](qreal x, qreal y) { return QPointF(rect.left() + x * sx, rect.top() + y * sy); };
    QPainterPath path(at(47.59, 1.32));
    path.cubicTo(at(17.89, 5.18), at(0.5, 9.84), at(0.5, 16.04));
    path.cubicTo(at(0.5, 27.68), at(66.09, 37.11), at(147, 37.11));
    path.cubicTo(at(227.91, 37.11), at(293.5, 27.68), at(293.5, 16.04));
    path.cubicTo(at(293.5, 9.85), at(276.72, 4.35), at(247.11, 0.5));
    return path;
}

} // namespace quarnvel
