#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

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
    // White at an opacity from 0 to 1, the kit's fills and outlines on the dark page.
    static QColor white(double opacity);

    // The system font at a pixel size and weight.
    static QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
    // The dark palette every widget starts from.
    static QPalette palette();
    // What Qt's own widgets look like beside the kit's.
    static QString styleSheet();
    // Fusion with the dark palette, the 12-pixel base font, the style sheet and the
    // application icon.
    static void install(QApplication &application);
};

} // namespace quarnvel
