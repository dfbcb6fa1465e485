#pragma once

#include <QColor>
#include <QFont>
#include <QString>

class QLabel;
class QWidget;

namespace quarnvel {

// A label that shows its text verbatim (never as rich text) in a font and colour.
[[nodiscard]] QLabel *plainLabel(
    const QString &text, const QFont &font, const QColor &colour, QWidget *parent = nullptr);

// Paints widget's text in colour.
void setTextColour(QWidget *widget, const QColor &colour);

} // namespace quarnvel
