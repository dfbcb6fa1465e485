/*
 * Builds a borderless button that reads as coloured text. The style sheet strips frame, padding
 * and fill, the colour is applied after it, and a parent, when given, owns the button.
 */
#include "clean/ui/CleanTextButton.h"

#include "ui/QVText.h"

namespace quarnvel {

QPushButton *cleanTextButton(
    const QString &text, const QString &identifier, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(identifier);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFont(font);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; background: transparent; }"));
    setTextColour(button, colour);
    return button;
}

} // namespace quarnvel
