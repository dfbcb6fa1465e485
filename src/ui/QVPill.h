#pragma once

#include <QColor>

#include <optional>

class QAbstractButton;
class QPainter;

namespace quarnvel {

// A pill carries its label in the 12-pixel system font, this far from its ends and edges.
inline constexpr int pillHorizontalPadding = 12;
inline constexpr int pillVerticalPadding = 4;

// How a capsule-shaped button looks in its present state.
struct QVPillLook {
    QColor fill;
    QColor ink;
    // Drawn inside the edge, so the border never enlarges the control.
    std::optional<QColor> border {};
    qreal disabledOpacity = 1;
};

// Draws button as a capsule over its whole rectangle, with the border and the centred text in its font.
void paintPill(QPainter &painter, const QAbstractButton &button, const QVPillLook &look);

} // namespace quarnvel
