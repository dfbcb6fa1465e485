#pragma once

#include "platform/LoginItem.h"

#include <QDialog>
#include <QPointer>

#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QScrollArea;
class QStackedWidget;

namespace quarnvel {

class AppPreferences;
class CleanController;
class GlobalShortcutController;

// The settings sheet: General, Tools and Menu bar, or the never-clean list in their place.
// Every control writes its setting at once; there is no Apply step.
class AppSettingsView : public QDialog {
    Q_OBJECT
public:
    struct Inputs {
        AppPreferences &preferences;
        CleanController &clean;
        GlobalShortcutController &shortcuts;
        LoginItem loginItem;
        // Opens the desktop's power settings; none hides the battery row.
        std::function<void()> openBatterySettings;
        std::function<void()> onAbout;
        std::function<void()> onClose;
    };

    explicit AppSettingsView(Inputs inputs, QWidget *parent = nullptr);

    [[nodiscard]] int section() const { return m_section; }
    [[nodiscard]] bool showsExclusions() const { return m_exclusions; }
    // The text of the last failed login-item change, while its alert is up.
    [[nodiscard]] const std::optional<QString> &loginError() const { return m_error; }

    void reject() override;

private:
    void showSection(int section);
    void showExclusions(bool shown);
    void present();
    [[nodiscard]] QWidget *general();
    [[nodiscard]] QWidget *tools();
    [[nodiscard]] QWidget *menuBar();
    [[nodiscard]] QWidget *exclusionList();
    [[nodiscard]] QWidget *neverCleanRow();
    [[nodiscard]] QWidget *loginRow();
    void setLogin(bool wanted);
    void showLoginError();

    Inputs m_inputs;
    int m_section = 0;
    bool m_exclusions = false;
    LoginItem::Status m_loginStatus;
    bool m_loginBusy = false;
    std::optional<QString> m_error;
    QLabel *m_title;
    QWidget *m_switcher;
    QButtonGroup *m_sections;
    QScrollArea *m_scroll;
    QStackedWidget *m_body;
    QPointer<QWidget> m_exclusionPane;
};

} // namespace quarnvel
