/*
 * Turns a key and its modifiers into a row request, leaving the event itself untouched.
 */
#include "ui/QVRowKey.h"

#include <QKeyEvent>

namespace quarnvel {

RowKey rowKey(const QKeyEvent &event)
{
    // Enter on the keypad is Return.
    const Qt::KeyboardModifiers modifiers = event.modifiers() & ~Qt::KeypadModifier;
    switch (event.key()) {
    case Qt::Key_Space:
    case Qt::Key_Select:
        return modifiers == Qt::NoModifier ? RowKey::toggle : RowKey::none;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return modifiers == Qt::NoModifier ? RowKey::activate : RowKey::none;
    // The menu key counts with any modifiers, while F10 needs Shift alone: Ctrl+Shift+F10 gives
    // none.
    case Qt::Key_Menu:
        return RowKey::menu;
    case Qt::Key_F10:
        return modifiers == Qt::ShiftModifier ? RowKey::menu : RowKey::none;
    default:
        return RowKey::none;
    }
}

} // namespace quarnvel
