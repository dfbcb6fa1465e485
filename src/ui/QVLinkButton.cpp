/*
 * Draws an icon and a text side by side and sizes itself to fit exactly both, by a fixed size
 * policy.
 */
#include "ui/QVLinkButton.h"

#include "ui/QVStyle.h"

namespace quarnvel {

QVLinkButton::QVLinkButton(
    const QString &iconName, const QString &iconPrefix, int iconSize, int spacing, const QString &text, QWidget *parent)
    : QVGlyphButton(iconName, iconPrefix, iconSize, parent)
    , m_spacing(spacing)
{
    setText(text);
    setFont(QVStyle::systemFont(12));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QVLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // An icon of 12, a spacing of 4 and a text 60 wide give 76; the taller of icon and text sets
    // the height. paintEvent must split the width the same way.
    return {iconSize() + m_spacing + metrics.horizontalAdvance(text()), std::max(iconSize(), metrics.height())};
}

void QVLinkButton::paintEvent(QPaintEvent *)
{
    const qreal iconTop = (height() - iconSize()) / 2.0;
    paintGlyph(QRectF(0, iconTop, iconSize(), iconSize()),
        QRectF(iconSize() + m_spacing, 0, width() - iconSize() - m_spacing, height()), QVStyle::text());
}

} // namespace quarnvel
