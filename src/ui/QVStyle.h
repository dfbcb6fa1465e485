#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QApplication;

namespace quarnvel {

// The page palette and the kit's base fonts. Sizes are pixels so the fixed window holds.
struct QVStyle {
    static QColor text();
    static QColor secondaryText();
    static QColor navText();
    static QColor navFill();
    static QColor navHover();
    static QColor navSelected();
    static QColor success();
    static QColor warning();

    // The system font at a pixel size and weight.
    static QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
    // The dark palette every widget starts from.
    static QPalette palette();
    // Fusion with the dark palette and the 12-pixel base font.
    static void install(QApplication &application);
};

} // namespace quarnvel
