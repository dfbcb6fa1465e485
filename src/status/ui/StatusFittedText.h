#pragma once

#include <QFont>
#include <QString>

namespace quarnvel {

// One line of text in a width: the font shrinks, a pixel at a time, down to the smallest
// scale allowed; what still does not fit is elided.
struct StatusFittedText {
    QFont font;
    QString text;
    double scale = 1;

    [[nodiscard]] static StatusFittedText fit(const QFont &font, const QString &text, int width, double minimumScale);
};

} // namespace quarnvel
