#pragma once

#include <QPushButton>

namespace quarnvel {

// A plain text button of the Clean views: no frame, no fill, the text in a colour and font.
[[nodiscard]] QPushButton *cleanTextButton(
    const QString &text, const QString &identifier, const QFont &font, const QColor &colour, QWidget *parent);

} // namespace quarnvel
