#include "status/ui/StatusPillButton.h"

#include "ui/QVStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 4;

} // namespace

StatusPillButton::StatusPillButton(const QString &text, QWidget *parent)
    : QAbstractButton(parent)
{
    setText(text);
    setFont(QVStyle::systemFont(12));
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusPillButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

QSize StatusPillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * horizontalPadding, metrics.height() + 2 * verticalPadding};
}

void StatusPillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.45);
    QPainterPath capsule;
    capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    QColor fill = QColor::fromRgbF(1, 1, 1, isDown() ? 0.14F : 0.07F);
    QColor ink = QVStyle::secondaryText();
    if (m_selected) {
        fill = Qt::white;
        ink = Qt::black;
    }
    painter.fillPath(capsule, fill);
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace quarnvel
