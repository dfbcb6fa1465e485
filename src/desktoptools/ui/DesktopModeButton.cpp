#include "desktoptools/ui/DesktopModeButton.h"

#include "ui/QVStyle.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>

namespace quarnvel {

namespace {

constexpr int horizontalPadding = 12;
constexpr int verticalPadding = 4;

} // namespace

DesktopModeButton::DesktopModeButton(const QString &title, QWidget *parent)
    : QVCapsuleButton(
        title, horizontalPadding, QFontMetrics(QVStyle::systemFont(12)).height() + 2 * verticalPadding, parent)
{
    setFont(QVStyle::systemFont(12));
    setCheckable(true);
}

void DesktopModeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (!m_painting.paint(painter, *this, text(), {isChecked(), isEnabled()}, [this](QPainter &onto) { draw(onto); }))
        draw(painter);
}

void DesktopModeButton::draw(QPainter &painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    if (!isEnabled())
        painter.setOpacity(0.4);
    const bool chosen = isChecked();
    const QRectF bounds = rect();
    painter.fillPath(capsule(bounds), chosen ? QVStyle::white(1) : QVStyle::white(0.08));
    if (!chosen) {
        // Inside the edge, so the border never enlarges the control.
        painter.setPen(QPen(QVStyle::white(0.12), 1));
        painter.drawPath(capsule(bounds.adjusted(0.5, 0.5, -0.5, -0.5)));
    }
    painter.setPen(chosen ? QColor(Qt::black) : QVStyle::text());
    painter.setFont(font());
    painter.drawText(rect(), Qt::AlignCenter, text());
}

} // namespace quarnvel
