/*
 * Holds the icon and drawing shared by glyph buttons, while a derived class chooses the rectangles
 * and colour and calls the drawing from its paint event.
 */
#include "ui/QVGlyphButton.h"

#include "ui/QVImages.h"

#include <QPainter>

namespace quarnvel {

QVGlyphButton::QVGlyphButton(QString iconName, QString iconPrefix, int iconSize, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconName(std::move(iconName))
    , m_iconPrefix(std::move(iconPrefix))
    , m_iconSize(iconSize)
{
    setCursor(Qt::PointingHandCursor);
}

void QVGlyphButton::paintGlyph(const QRectF &glyph, const QRectF &label, QColor colour)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Scales the colour's own alpha, so a half-transparent colour drops to 0.3. The change stays
    // in the by-value parameter and reaches both icon and text.
    if (isDown())
        colour.setAlphaF(colour.alphaF() * 0.6f);
    QVImages::shared().icon(m_iconName, m_iconPrefix).paint(painter, glyph, colour);
    if (text().isEmpty())
        return;
    painter.setPen(colour);
    painter.setFont(font());
    painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quarnvel
