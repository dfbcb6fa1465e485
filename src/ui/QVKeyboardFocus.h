#pragma once

#include <QList>
#include <QObject>

class QApplication;
class QWidget;

namespace quarnvel {

class QVFocusRing;

// Keyboard focus as the kit shows it: Tab and Shift+Tab move through a window's controls in
// reading order, the control the keyboard reached wears the kit's focus ring until the mouse
// or the program moves focus elsewhere, and Return presses the focused button. Focus that a
// control hands on as it hides or turns off wears the ring only while the keyboard is in use.
class QVKeyboardFocus : public QObject {
    Q_OBJECT

public:
    // A widget with this property set true takes focus for its keys but wears no ring (a
    // page that handles Space or Escape for the whole page).
    static constexpr const char *noRingProperty = "qvNoFocusRing";

    static void install(QApplication &application);

    // The controls Tab visits in window, in reading order: siblings row by row from the top,
    // each row from the left, and a container's controls together where the container stands;
    // a layer laid over a page (the shell's top links) among the page's controls.
    [[nodiscard]] static QList<QWidget *> readingOrder(QWidget &window);
    // The ring, while one is shown; for tests.
    [[nodiscard]] static QVFocusRing *ring();
    // Whether the user's last press was a key rather than the pointer.
    [[nodiscard]] static bool keyboardInUse();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit QVKeyboardFocus(QObject *parent);
    bool moveFocus(QWidget &from, bool forward);
    void showRing(QWidget *widget);

    // Compared as a plain object: a ring being destroyed is no QVFocusRing any more.
    QVFocusRing *m_ring = nullptr;
    const QObject *m_ringObject = nullptr;
    // Whether the user's last press was a key rather than the pointer.
    bool m_keyboardInUse = false;
};

} // namespace quarnvel
