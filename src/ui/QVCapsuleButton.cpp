/*
 * Sizes a text button from its label and tests clicks against the capsule path, which is public
 * and static so that painting can use the same shape.
 */
#include "ui/QVCapsuleButton.h"

#include "ui/QVStyle.h"

#include <QPainterPath>

namespace quarnvel {

QVCapsuleButton::QVCapsuleButton(const QString &text, int horizontalPadding, int height, QWidget *parent)
    : QAbstractButton(parent)
    , m_padding(horizontalPadding)
    , m_height(height)
{
    setText(text);
    setFont(QVStyle::systemFont(14));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QVCapsuleButton::sizeHint() const
{
    // A label 60 wide with padding 20 gives a width of 100.
    return {fontMetrics().horizontalAdvance(text()) + 2 * m_padding, m_height};
}

bool QVCapsuleButton::hitButton(const QPoint &position) const
{
    return capsule(rect()).contains(position);
}

QPainterPath QVCapsuleButton::capsule(const QRectF &rect)
{
    QPainterPath path;
    // Half the height makes each end a half circle.
    const qreal radius = rect.height() / 2;
    path.addRoundedRect(rect, radius, radius);
    return path;
}

} // namespace quarnvel
