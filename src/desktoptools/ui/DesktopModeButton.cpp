/*
 * Paints a checkable capsule button in one of two looks, going through a kept painting first and
 * drawing straight onto the widget when that reports that it did not paint.
 */
#include "desktoptools/ui/DesktopModeButton.h"

#include "ui/QVPill.h"
#include "ui/QVStyle.h"

#include <QFontMetrics>
#include <QPainter>

namespace quarnvel {

// The fixed height is worked out from the metrics of system font 12 plus padding above and below,
// so it has to name the same font as the setFont call in the body.
DesktopModeButton::DesktopModeButton(const QString &title, QWidget *parent)
    : QVCapsuleButton(
        title, pillHorizontalPadding, QFontMetrics(QVStyle::systemFont(12)).height() + 2 * pillVerticalPadding, parent)
{
    setFont(QVStyle::systemFont(12));
    setCheckable(true);
}

void DesktopModeButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The text and the checked and enabled flags are handed over beside the drawing routine, so
    // what draw() shows has to follow from them; a new input to the look belongs in this list too.
    if (!m_painting.paint(painter, *this, text(), {isChecked(), isEnabled()}, [this](QPainter &onto) { draw(onto); }))
        draw(painter);
}

void DesktopModeButton::draw(QPainter &painter) const
{
    if (isChecked())
        paintPill(painter, *this, {QVStyle::white(1), Qt::black, std::nullopt, 0.4});
    else
        paintPill(painter, *this, {QVStyle::white(0.08), QVStyle::text(), QVStyle::white(0.12), 0.4});
}

} // namespace quarnvel
