#pragma once

#include "app/AppEnvironment.h"
#include "app/UtilityAppearance.h"
#include "finders/ui/DuplicatesPageServices.h"
#include "ui/AppPage.h"

#include <QMainWindow>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

class QMenu;
class QMenuBar;
class QSessionManager;
class QSystemTrayIcon;

namespace quarnvel {

class LowSpaceMonitor;
class AppModel;
class AppWindow;
class QuitSequence;
class ScreenCleaningController;
class SingleInstance;
class TerminationSignal;
class WindowVisibility;
class DesktopNotifier;
class TrayNotifier;

// The application's delegate: it owns the root model and the one main window, launches
// in a fixed order, keeps the menu-bar item in step with the settings, runs the menu
// actions and answers every termination request through the quit sequence.
// AppDelegate.cpp holds the actions, AppLaunch.cpp the launch order, AppPages.cpp the window
// and its pages, AppTray.cpp the menu-bar item, AppQuit.cpp the termination and the event filter.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    explicit AppDelegate(AppEnvironment environment, QObject *parent = nullptr);
    ~AppDelegate() override;

    // The launch sequence. false: another copy was brought forward, or this copy could not
    // make sure it runs alone and told the user so; either way it exits.
    [[nodiscard]] bool launch();

    [[nodiscard]] AppModel &model() { return *m_model; }
    [[nodiscard]] ScreenCleaningController &screenCleaning() { return *m_screenCleaning; }
    [[nodiscard]] QMainWindow *window() const { return m_window; }
    [[nodiscard]] QSystemTrayIcon *utilityItem() const { return m_utilityItem; }
    [[nodiscard]] QMenu *utilityMenu() const { return m_utilityMenu.get(); }
    [[nodiscard]] ActivationPolicy activationPolicy() const { return m_policy; }
    [[nodiscard]] bool awaitingTermination() const;

    // Every path that brings the window back goes through here.
    void showMainWindow();
    void select(AppPage page);

    // Menu actions.
    void showAbout();
    void showSettings();
    void requestQuit();
    void quitApplication();
    void toggleAwake();
    void toggleScreen();
    void showHardware();
    void toggleWiFi();
    void showRecover();
    void showDiagnostics();
    void showScope();
    void checkOptimize();
    // The QA build's window picture at twice its size, in the caches folder; elsewhere nothing.
    void saveWindowSnapshot();
    void reportProblem();

    // Brings the menu-bar item and the activation policy in line with the settings.
    void updateUtilityAppearance();
    // Rebuilds the menu-bar item's menu; it runs each time the menu opens.
    void rebuildUtilityMenu();

signals:
    // The answer to the termination request under way.
    void terminationAnswered(bool terminate);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createWindow(QMenuBar *menus);
    void installDuplicates(AppWindow &root);
    void installOldFiles(AppWindow &root);
    void installOptimize(AppWindow &root);
    [[nodiscard]] DuplicatesPageServices finderPageServices() const;
    void installAnalyze(AppWindow &root);
    void installApps(AppWindow &root);
    void installAi(AppWindow &root);
    void installDiagnostics(AppWindow &root);
    void installSettingsSheet(AppWindow &root);
    // Fan & Battery and Wi-Fi Low Latency over the one desktop tools controller.
    void installDesktopToolsSheets(AppWindow &root);
    // Dates, numbers and byte texts follow the language setting from launch on.
    void followLanguage();
    void startLowSpaceMonitor();
    void revokeLeftoverRulesInBackground();
    void subscribeToAppearance();
    void createQuitSequence();
    [[nodiscard]] bool menuBarUsable() const;
    [[nodiscard]] UtilityAppearance currentAppearance() const;
    void setUtilityItemWanted(bool wanted);
    // The window's close button: the application lives on in the menu-bar item, or quits
    // when no item would be left to bring it back.
    [[nodiscard]] bool windowWillClose();
    void requestTermination();
    void answerTermination(bool terminate);
    void commitData(QSessionManager &manager);

    AppEnvironment m_environment;
    std::unique_ptr<AppModel> m_model;
    QPointer<QMainWindow> m_window;
    std::unique_ptr<SingleInstance> m_instance;
    std::unique_ptr<TrayNotifier> m_tray;
    std::unique_ptr<DesktopNotifier> m_notifier;
    std::unique_ptr<LowSpaceMonitor> m_lowSpace;
    std::unique_ptr<QuitSequence> m_quit;
    std::unique_ptr<ScreenCleaningController> m_screenCleaning;
    std::unique_ptr<TerminationSignal> m_terminationSignal;
    std::unique_ptr<WindowVisibility> m_windowVisibility;
    std::unique_ptr<QMenu> m_utilityMenu;
    QSystemTrayIcon *m_utilityItem = nullptr;
    std::optional<UtilityAppearance> m_utilityAppearance;
    ActivationPolicy m_policy = ActivationPolicy::regular;
    bool m_terminationApproved = false;
};

} // namespace quarnvel
