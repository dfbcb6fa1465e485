#pragma once

#include "app/DesktopShortcutBinding.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace quarnvel {

class GlobalShortcutController;

// Shows one global shortcut, records a new one from the keyboard, or clears it. While
// recording it takes every key pressed in the application, shortcuts of menus included.
class ShortcutRecorder : public QWidget {
    Q_OBJECT
public:
    ShortcutRecorder(GlobalShortcutController &shortcuts, DesktopShortcutAction action, QWidget *parent = nullptr);
    ~ShortcutRecorder() override;

    [[nodiscard]] bool isRecording() const { return m_recording; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void begin();
    void end();
    void refresh();

    GlobalShortcutController &m_shortcuts;
    DesktopShortcutAction m_action;
    bool m_recording = false;
    std::optional<QString> m_hint;
    QPushButton *m_button;
    QPushButton *m_clear;
    QLabel *m_note;
};

} // namespace quarnvel
