#pragma once

#include <QColor>
#include <QFont>

namespace quarnvel {

// The colours and fonts of the Optimize results page, over the kit's base colours.
struct OptimizeViewStyle {
    OptimizeViewStyle() = delete;

    [[nodiscard]] static QColor secondary();
    [[nodiscard]] static QColor resultAccent();
    [[nodiscard]] static QColor resultText();
    [[nodiscard]] static QColor skippedText();
    [[nodiscard]] static QColor warning();
    [[nodiscard]] static QColor separator();
    // The colour at an opacity on top of its own.
    [[nodiscard]] static QColor faded(QColor colour, double opacity);

    [[nodiscard]] static QFont sectionFont();
    [[nodiscard]] static QFont rowFont();
    [[nodiscard]] static QFont reasonFont();
    [[nodiscard]] static QFont countFont();
    [[nodiscard]] static QFont symbolFont();
};

} // namespace quarnvel
