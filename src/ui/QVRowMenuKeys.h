#pragma once

#include <QObject>

class QWidget;

namespace quarnvel {

// Opens a row's custom menu from the keyboard, as a right click opens it: the menu key and
// Shift+F10 ask for it at the row the keyboard is on (a list's current row, else the row
// widget that holds the focused control), and the desktop's own request for the focused
// widget's menu lands at the same row, so the menu key opens one menu and the key that
// follows goes to it.
class QVRowMenuKeys : public QObject {
    Q_OBJECT
public:
    // For a list, or a row widget whose controls take the focus; it must ask for a custom menu.
    static void install(QWidget &row);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    using QObject::QObject;
};

} // namespace quarnvel
