/*
 * Declares the sheet colours as static functions, so callers need no instance.
 */
#pragma once

#include <QColor>

namespace quarnvel {

// The sheet palette.
struct ReferenceStyle {
    static QColor primaryText();
    static QColor text();
    static QColor warningText();
    static QColor navFill();
    static QColor backgroundBase();
};

} // namespace quarnvel
