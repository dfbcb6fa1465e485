#pragma once

#include "status/ui/SupportMail.h"

#include <QDialog>

#include <functional>

class QLabel;
class QPushButton;
class QScrollArea;

namespace quarnvel {

class DiagnosticsController;

// The Diagnostics sheet: the controller's report, read-only, with refresh, copy, mail and
// the way to the settings.
class DiagnosticsView : public QDialog {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> onSettings;
        std::function<void()> onClose;
        // The application's version, for the mail's subject.
        QString version;
        SupportMail::Services mail;
    };

    DiagnosticsView(DiagnosticsController &diagnostics, Actions actions, QWidget *parent = nullptr);
    ~DiagnosticsView() override;

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void showState();
    [[nodiscard]] QWidget *reportContent();

    DiagnosticsController &m_diagnostics;
    Actions m_actions;
    QLabel *m_error;
    QScrollArea *m_scroller;
    QPushButton *m_refresh;
    QLabel *m_time;
    QPushButton *m_copy;
    QPushButton *m_email;
};

} // namespace quarnvel
