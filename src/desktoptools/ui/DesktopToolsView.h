#pragma once

#include "desktoptools/ui/DesktopToolsSheetModel.h"

#include <QDialog>
#include <QPointer>

#include <array>
#include <functional>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QMessageBox;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace quarnvel {

class AppPreferences;
class DesktopModeButton;
class QVSwitch;

// The Fan & Battery sheet: the helper's installation, Stay Awake, the fan mode and the
// charge limit as the desktop tools last confirmed them. It holds nothing of its own; each
// control asks the tools or writes one of two settings.
class DesktopToolsView : public QDialog {
    Q_OBJECT
public:
    struct Actions {
        std::function<void()> onClose;
        // The system's battery settings; empty where no program for them is known.
        std::function<void()> openBatterySettings;
    };

    DesktopToolsView(
        DesktopToolsSheetModel desktop, AppPreferences &preferences, Actions actions, QWidget *parent = nullptr);

    void reject() override;
    // The uninstall confirmation while one is asked for.
    [[nodiscard]] QMessageBox *confirmation() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    [[nodiscard]] QWidget *helperBlock(QWidget *parent);
    [[nodiscard]] QLayout *stayAwakeSection(QWidget *parent);
    [[nodiscard]] QLayout *fanSection(QWidget *parent);
    [[nodiscard]] QLayout *batterySection(QWidget *parent);
    // Why Install is not offered here; empty where it is.
    [[nodiscard]] static QString installUnavailableReason(const DesktopToolsControllerState &state);
    void showState();
    void showFans(const DesktopToolsControllerState &state);
    void showConfirmation(bool pending);

    DesktopToolsSheetModel m_desktop;
    AppPreferences &m_preferences;
    Actions m_actions;
    QWidget *m_setup;
    QWidget *m_installed;
    QPushButton *m_install;
    QLabel *m_installExplained;
    QLabel *m_installUnavailable; // why nothing can be installed here
    QPushButton *m_update;
    QPushButton *m_cancelInstall; // while the installation waits for the prompt
    QPushButton *m_remove;
    QLabel *m_outdated;
    QLabel *m_manualRemoval; // for a helper installed where systemd does not run
    QLabel *m_detail;
    std::string m_detailShown; // the raw text behind m_detail's sentence
    QVSwitch *m_awake;
    QComboBox *m_awakeMode;
    QLabel *m_paused;
    QLabel *m_awakeCaption;
    std::array<DesktopModeButton *, 3> m_fanModes {};
    QVBoxLayout *m_fanLines;
    std::vector<QLabel *> m_fanLabels;
    QVSwitch *m_releaseFans;
    QWidget *m_releaseRow; // only where there are fans to return
    std::array<DesktopModeButton *, 3> m_batteryModes {};
    QLabel *m_batteryPercent;
    QLabel *m_chargeNote;
    QPushButton *m_batterySettings;
    QLabel *m_error;
    QProgressBar *m_progress;
    QPushButton *m_refresh;
    QPushButton *m_turnOff;
    QPointer<QMessageBox> m_confirmation;
};

} // namespace quarnvel
