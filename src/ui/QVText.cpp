/*
 * Creates labels that take their text literally, and colours text through the widget's palette.
 */
#include "ui/QVText.h"

#include <QLabel>

namespace quarnvel {

QLabel *plainLabel(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    setTextColour(label, colour);
    return label;
}

void setTextColour(QWidget *widget, const QColor &colour)
{
    // Changes a copy of the widget's own palette, so its other roles keep their colours.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::ButtonText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

} // namespace quarnvel
