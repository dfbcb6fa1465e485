#pragma once

#include <QWidget>

class QPushButton;

namespace quarnvel {

class CleanController;

// The line that asks for the administrator installation System Data needs, and cancels
// the prompt while it waits.
class CleanSystemAuthorization : public QWidget {
    Q_OBJECT
public:
    explicit CleanSystemAuthorization(CleanController &clean, QWidget *parent = nullptr);

    [[nodiscard]] QPushButton *button() const { return m_button; }
    void refresh();

private:
    CleanController &m_clean;
    QPushButton *m_button;
    QPushButton *m_cancel;
};

} // namespace quarnvel
