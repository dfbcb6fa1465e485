/*
 * Paints the outlined button through paintPill, choosing the outline's opacity by whether it is
 * down.
 */
#include "ui/QVSecondaryButton.h"

#include "ui/QVPill.h"
#include "ui/QVStyle.h"

#include <QPainter>

namespace quarnvel {

QVSecondaryButton::QVSecondaryButton(const QString &text, QWidget *parent)
    : QVCapsuleButton(text, 22, 44, parent)
{
}

void QVSecondaryButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor outline = Qt::white;
    outline.setAlphaF(static_cast<float>(outlineOpacity(isDown())));
    // disabledOpacity stays at its default of 1, so disabling dims nothing.
    paintPill(painter, *this, {Qt::transparent, QVStyle::text(), outline});
}

} // namespace quarnvel
