#pragma once

#include <QWidget>

class QLabel;

namespace quarnvel {

class ScreenCleaningController;

// The black cover of one screen: what is going on, the time left, how to leave, and the
// "Hold to exit" capsule. Every key it receives goes to the controller and no further.
class ScreenCleaningCover : public QWidget {
    Q_OBJECT
public:
    // stopKey: the title of the stop key, empty when it is off.
    ScreenCleaningCover(ScreenCleaningController &controller, const QString &stopKey, QWidget *parent = nullptr);

    [[nodiscard]] static QString timeLeft(int seconds);

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    void refresh();

    ScreenCleaningController &m_controller;
    QLabel *m_remaining;
    QLabel *m_note;
};

} // namespace quarnvel
