#pragma once

#include <QFont>
#include <QString>

namespace quarnvel {

// The font for one line of text in a width: a pixel smaller at a time, down to minimumScale of
// its size, until the text fits; the smallest allowed where it never does.
[[nodiscard]] QFont fittedFont(const QFont &font, const QString &text, int width, double minimumScale);

} // namespace quarnvel
