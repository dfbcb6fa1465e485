#include "ui/QVIconButton.h"

#include "ui/QVImages.h"

#include <QPainter>

namespace quarnvel {

QVIconButton::QVIconButton(QString iconName, int size, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconName(std::move(iconName))
    , m_size(size)
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
}

QSize QVIconButton::sizeHint() const
{
    // A little room around the glyph so it is easy to hit.
    return {m_size + 6, m_size + 6};
}

void QVIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = palette().color(QPalette::ButtonText);
    if (isDown())
        tint.setAlphaF(tint.alphaF() * 0.6f);
    const QRectF glyph((width() - m_size) / 2.0, (height() - m_size) / 2.0, m_size, m_size);
    QVImages::shared().icon(m_iconName, QStringLiteral("tabler-")).paint(painter, glyph, tint);
}

} // namespace quarnvel
