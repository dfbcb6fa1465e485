#pragma once

#include "support/qt/ViewQueries.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QWidget>

#include <optional>

namespace quarnvel::test {

// Presses Tab in target's window, from wherever focus is, until target has it, as a user
// would: the controls passed on the way, or nothing when Tab came round without reaching it.
inline std::optional<QList<QWidget *>> tabTo(QWidget &target)
{
    QWidget *window = target.window();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window))
        return std::nullopt;
    settleViews();
    QList<QWidget *> passed;
    while (QApplication::focusWidget() != &target) {
        QWidget *from = QApplication::focusWidget();
        if (from)
            passed << from;
        QTest::keyClick(from ? from : window, Qt::Key_Tab);
        settleViews();
        QWidget *focused = QApplication::focusWidget();
        if (!focused || (focused != &target && passed.contains(focused)))
            return std::nullopt;
    }
    return passed;
}

// The key pressed where focus is, as the keyboard sends it.
inline void pressKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    QTest::keyClick(focused, key, modifiers);
    settleViews();
}

// Moves the current row of view, which has focus, to index with the arrow keys; false when
// the arrows never reach it.
inline bool arrowTo(QAbstractItemView &view, const QModelIndex &index)
{
    for (int step = 0; step < 100 && view.currentIndex() != index; ++step) {
        if (QApplication::focusWidget() != &view)
            return false;
        const bool below = view.visualRect(view.currentIndex()).top() < view.visualRect(index).top();
        QTest::keyClick(&view, below ? Qt::Key_Down : Qt::Key_Up);
        settleViews();
    }
    return view.currentIndex() == index;
}

// The key as the desktop delivers it where focus is: the menu key also asks the focused
// widget for its context menu first, and keys go to a menu once one is open.
inline void deliverKey(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    if (key == Qt::Key_Menu) {
        const QPoint at = focused->inputMethodQuery(Qt::ImCursorRectangle).toRect().center();
        QContextMenuEvent asked(QContextMenuEvent::Keyboard, at, focused->mapToGlobal(at), modifiers);
        QApplication::sendEvent(focused, &asked);
        settleViews();
    }
    QWidget *target = QApplication::activePopupWidget() ? QApplication::activePopupWidget() : focused;
    QTest::keyClick(target, key, modifiers);
    settleViews();
}

// The menus open on screen.
inline QList<QMenu *> openMenuWidgets()
{
    QList<QMenu *> menus;
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible())
            menus << menu;
    return menus;
}

// The menus open on screen, as "menu: entry | entry".
inline QStringList openMenus()
{
    QStringList menus;
    for (const QMenu *menu : openMenuWidgets()) {
        QStringList entries;
        for (const QAction *action : menu->actions())
            entries << action->text();
        menus << QStringLiteral("menu: ") + entries.join(QStringLiteral(" | "));
    }
    return menus;
}

inline void closeMenus()
{
    for (QMenu *menu : openMenuWidgets())
        menu->close();
    settleViews();
}

} // namespace quarnvel::test
