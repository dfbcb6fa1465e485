#pragma once

#include "desktoptools/ui/DesktopToolsSheetModel.h"

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quarnvel {

// The Wi-Fi Low Latency sheet: what the mode does, the tools' state, and either the switch
// or the way to the Fan & Battery sheet where the helper is set up.
class WiFiLowLatencyView : public QDialog {
    Q_OBJECT
public:
    WiFiLowLatencyView(DesktopToolsSheetModel desktop, std::function<void()> onManage, std::function<void()> onClose,
        QWidget *parent = nullptr);

    // Escape runs the left button.
    void reject() override;

private:
    void showState();
    // Why this computer cannot have the mode; empty when it can.
    [[nodiscard]] static QString unavailableReason(const DesktopToolsControllerState &state);

    DesktopToolsSheetModel m_desktop;
    std::function<void()> m_onManage;
    std::function<void()> m_onClose;
    QLabel *m_error;
    QLabel *m_unavailable; // why this computer has nothing to switch
    QPushButton *m_close;
    QPushButton *m_action;
    QProgressBar *m_progress;
    QLabel *m_status;
};

} // namespace quarnvel
