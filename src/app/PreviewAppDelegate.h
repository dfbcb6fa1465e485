#pragma once

#include "app/PreviewAppEnvironment.h"
#include "app/UtilityAppearance.h"
#include "finders/ui/DuplicatesPageServices.h"
#include "ui/PreviewPage.h"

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
class PreviewModel;
class PreviewRoot;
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
class PreviewAppDelegate : public QObject {
    Q_OBJECT
public:
    explicit PreviewAppDelegate(PreviewAppEnvironment environment, QObject *parent = nullptr);
    ~PreviewAppDelegate() override;

    // The launch sequence. false: another copy was brought forward, or this copy could not
    // make sure it runs alone and told the user so; either way it exits.
    [[nodiscard]] bool launch();

    [[nodiscard]] PreviewModel &model() { return *m_model; }
    [[nodiscard]] ScreenCleaningController &screenCleaning() { return *m_screenCleaning; }
    [[nodiscard]] QMainWindow *window() const { return m_window; }
    [[nodiscard]] QSystemTrayIcon *utilityItem() const { return m_utilityItem; }
    [[nodiscard]] QMenu *utilityMenu() const { return m_utilityMenu.get(); }
    [[nodiscard]] ActivationPolicy activationPolicy() const { return m_policy; }
    [[nodiscard]] bool awaitingTermination() const;

    // Every path that brings the window back goes through here.
    void showMainWindow();
    void select(PreviewPage page);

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
    void installDuplicates(PreviewRoot &root);
    void installOldFiles(PreviewRoot &root);
    void installOptimize(PreviewRoot &root);
    [[nodiscard]] DuplicatesPageServices finderPageServices() const;
    void installAnalyze(PreviewRoot &root);
    void installApps(PreviewRoot &root);
    void installAi(PreviewRoot &root);
    void installDiagnostics(PreviewRoot &root);
    void installSettingsSheet(PreviewRoot &root);
    // Fan & Battery and Wi-Fi Low Latency over the one desktop tools controller.
    void installDesktopToolsSheets(PreviewRoot &root);
    // Dates, numbers and byte texts follow the language setting from launch on.
    void followLanguage();
    void startLowSpaceMonitor();
    void revokeLeftoverRulesInBackground();
    void subscribeToAppearance();
    [[nodiscard]] bool menuBarUsable() const;
    [[nodiscard]] UtilityAppearance currentAppearance() const;
    void setUtilityItemWanted(bool wanted);
    // The window's close button: the application lives on in the menu-bar item, or quits
    // when no item would be left to bring it back.
    [[nodiscard]] bool windowWillClose();
    void requestTermination();
    void answerTermination(bool terminate);
    void commitData(QSessionManager &manager);

    PreviewAppEnvironment m_environment;
    std::unique_ptr<PreviewModel> m_model;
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
