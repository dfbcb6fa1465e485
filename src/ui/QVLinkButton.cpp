#include "ui/QVLinkButton.h"

#include "ui/QVImages.h"
#include "ui/QVStyle.h"

#include <QPainter>

namespace quarnvel {

QVLinkButton::QVLinkButton(
    const QString &iconName, const QString &iconPrefix, int iconSize, int spacing, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_iconName(iconName)
    , m_iconPrefix(iconPrefix)
    , m_iconSize(iconSize)
    , m_spacing(spacing)
{
    setText(text);
    setFont(QVStyle::systemFont(12));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize QVLinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {m_iconSize + m_spacing + metrics.horizontalAdvance(text()), std::max(m_iconSize, metrics.height())};
}

void QVLinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor foreground = QVStyle::text();
    if (isDown())
        foreground.setAlphaF(0.6f);
    const qreal iconTop = (height() - m_iconSize) / 2.0;
    QVImages::shared()
        .icon(m_iconName, m_iconPrefix)
        .paint(painter, QRectF(0, iconTop, m_iconSize, m_iconSize), foreground);
    painter.setPen(foreground);
    painter.setFont(font());
    painter.drawText(QRectF(m_iconSize + m_spacing, 0, width() - m_iconSize - m_spacing, height()),
        Qt::AlignLeft | Qt::AlignVCenter, text());
}

} // namespace quarnvel
