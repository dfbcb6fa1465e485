#pragma once

#include <QString>

class QColor;
class QFont;
class QWidget;

namespace quarnvel {

class QVElidedLabel;
class QVIconButton;

// Pieces the duplicate and old file rows share.

// One line of text, elided in the middle so both ends of a path stay readable.
[[nodiscard]] QVElidedLabel *elidedLine(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);
// The small Quick Look and Reveal buttons at a row's end.
[[nodiscard]] QVIconButton *rowIconButton(
    const QString &icon, const QString &tip, const QString &accessibleName, QWidget *parent);

} // namespace quarnvel
