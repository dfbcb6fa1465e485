#include "ui/QVIconButton.h"

namespace quarnvel {

QVIconButton::QVIconButton(QString iconName, int size, QWidget *parent)
    : QVGlyphButton(std::move(iconName), QStringLiteral("tabler-"), size, parent)
{
    setFocusPolicy(Qt::TabFocus);
}

QSize QVIconButton::sizeHint() const
{
    // A little room around the glyph so it is easy to hit.
    return {iconSize() + 6, iconSize() + 6};
}

void QVIconButton::paintEvent(QPaintEvent *)
{
    const QRectF glyph((width() - iconSize()) / 2.0, (height() - iconSize()) / 2.0, iconSize(), iconSize());
    paintGlyph(glyph, {}, palette().color(QPalette::ButtonText));
}

} // namespace quarnvel
