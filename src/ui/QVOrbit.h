#pragma once

#include <QPainterPath>
#include <QRectF>

namespace quarnvel {

// The open ring the Clean planet strokes as its orbit: the front of a flat ellipse,
// open along the upper middle so the ring seems to pass behind the planet.
struct QVOrbit {
    [[nodiscard]] static QPainterPath path(const QRectF &rect);
};

} // namespace quarnvel
