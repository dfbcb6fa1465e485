/*
 * Paints a text button as a pill sized to its text; the owner sets the selection, as a click does
 * not change it here.
 */
#include "status/ui/StatusPillButton.h"

#include "ui/QVPill.h"
#include "ui/QVStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace quarnvel {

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
    // The owner may set the same value after each sample, and this spares the repaint.
    if (selected == m_selected)
        return;
    m_selected = selected;
    update();
}

// The fixed size policy makes this the pill's actual size in a layout.
QSize StatusPillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {metrics.horizontalAdvance(text()) + 2 * pillHorizontalPadding, metrics.height() + 2 * pillVerticalPadding};
}

void StatusPillButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (m_selected)
        paintPill(painter, *this, {Qt::white, Qt::black, std::nullopt, 0.45});
    else
        paintPill(painter, *this,
            {QColor::fromRgbF(1, 1, 1, isDown() ? 0.14F : 0.07F), QVStyle::secondaryText(), std::nullopt, 0.45});
}

} // namespace quarnvel
