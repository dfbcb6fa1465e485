/*
 * Brings the application up in one pass, from the claim to be the sole copy to the hooks for
 * logout and SIGTERM. A refused claim returns before any menu, window or service exists. After
 * that, handlers are connected before the services that call them start, and the current settings
 * are applied once by hand because the signals report changes alone. The model supplies
 * preferences and features throughout, and the delegate keeps the long-lived helpers as members.
 */
#include "app/AppDelegate.h"

#include "app/AppMenus.h"
#include "app/AppModel.h"
#include "app/ApplicationsFolderMover.h"
#include "app/DesktopNotifier.h"
#include "app/GlobalShortcutController.h"
#include "app/LanguageSetting.h"
#include "app/LowSpaceMonitor.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignal.h"
#include "app/WindowVisibility.h"
#include "foundation/SupportFolder.h"
#include "foundation/qt/AppPreferences.h"
#include "status/controller/StatusController.h"
#include "ui/QVFonts.h"
#include "ui/ResourceFiles.h"

#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QTimer>

// The launch order: one copy only, then the language, the menus, the window, and the services
// that need the window or the menu-bar item in place.
namespace quarnvel {

bool AppDelegate::launch()
{
    // Kept as a member because activation requests from later launches arrive through it while
    // this copy runs.
    m_instance = std::make_unique<SingleInstance>(m_environment.instanceFolder, m_environment.instanceWait);
    const bool moved = m_environment.arguments.contains(QStringLiteral("--quarnvel-moved"));
    // A copy started with --quarnvel-moved passes Check::skip; other launches pass Check::enforce.
    switch (m_instance->claim(moved ? SingleInstance::Check::skip : SingleInstance::Check::enforce)) {
    case SingleInstance::Claim::owner:
        break;
    case SingleInstance::Claim::handedOver:
        // No message here: the copy already running has been brought forward instead.
        return false;
    case SingleInstance::Claim::busy:
        m_environment.refuseLaunch(tr("Another copy of Quarnvel is starting. Try again in a moment."));
        return false;
    case SingleInstance::Claim::unavailable:
        m_environment.refuseLaunch(
            tr("Quarnvel couldn't make sure that only one copy of it runs, so it won't start. Check that "
               "%1 is a folder that only you can open.")
                .arg(QString::fromStdString(m_environment.instanceFolder)));
        return false;
    }
    connect(m_instance.get(), &SingleInstance::activationRequested, this, &AppDelegate::showMainWindow);

    QVFonts::registerDisplayFont(ResourceFiles::production());
    // Comes before the menus and window are built, so that text formatted during their
    // construction already uses the chosen locale.
    followLanguage();
    m_model->setRevealWindow([this] { showMainWindow(); });

    auto *menus = new QMenuBar;
    installMainMenu(*menus, *this);
    revokeLeftoverRulesInBackground();
    createWindow(menus);
    // The key monitor for Escape, the window's close button and the platform's quit request.
    qApp->installEventFilter(this);

    // The window is shown before its visibility is watched, and so before the Status page hears
    // about it.
    showMainWindow();
    // Status samples only while the user can see it.
    m_windowVisibility = std::make_unique<WindowVisibility>([status = &m_model->status()](const WindowsSeen &seen) {
        status->updateVisibility(seen.applicationHidden, seen.mainWindowSeen);
    });
    // Waits for the event loop, so the offer does not hold up the rest of the launch; with this as
    // context, the call is dropped if the delegate is gone by then.
    QTimer::singleShot(0, this, [this] { ApplicationsFolderMover(m_environment.moveOffer).offerIfNeeded(); });
    // Set before the shortcuts start, so that the first key press already finds its handler.
    m_model->shortcuts().setOnAction([this](DesktopShortcutAction action) {
        switch (action) {
        case DesktopShortcutAction::stayAwake:
            toggleAwake();
            break;
        case DesktopShortcutAction::cleanScreen:
            toggleScreen();
            break;
        case DesktopShortcutAction::mainWindow:
            showMainWindow();
            break;
        case DesktopShortcutAction::fanCooling:
            m_model->toggleFanCooling();
            break;
        }
    });
    m_model->features().shortcuts.start();
    subscribeToAppearance();
    updateUtilityAppearance();
    // After the menu-bar item exists: a notice due now has somewhere to show.
    startLowSpaceMonitor();
    // Runs after subscribeToAppearance, so a desktopToolsChanged that results from it reaches the
    // menu-bar item.
    m_model->features().desktop.refresh();

    // Logout and SIGTERM end the application the same way as its Quit item.
    m_terminationSignal = std::make_unique<TerminationSignal>();
    connect(m_terminationSignal.get(), &TerminationSignal::requested, this, &AppDelegate::requestTermination);
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitData);
#endif
    return true;
}

// Applies the saved language once, then again on each change. Launch calls this before the window
// exists, hence the null check; update() schedules a repaint so that painted dates and numbers
// pick up the new locale.
void AppDelegate::followLanguage()
{
    AppPreferences *preferences = &m_model->preferences();
    applyLocale(AppPreferences::locale(preferences->language()));
    connect(preferences, &AppPreferences::languageChanged, this, [this, preferences] {
        applyLocale(AppPreferences::locale(preferences->language()));
        if (m_window)
            m_window->update();
    });
}

// Hands the monitor callbacks that read the preferences when asked, so a changed setting counts
// without a restart. The notifier stays owned by the delegate, and m_notifier is declared ahead of
// m_lowSpace so that it outlives the monitor.
void AppDelegate::startLowSpaceMonitor()
{
    AppPreferences &preferences = m_model->preferences();
    LowSpaceMonitor::Environment monitor;
    monitor.defaults = m_model->defaults();
    monitor.notifier = m_notifier.get();
    monitor.isEnabled = [&preferences] { return preferences.lowSpaceAlert(); };
    monitor.reminderSince
        = [&preferences] { return preferences.weeklyReminder() ? preferences.weeklyReminderSince() : std::nullopt; };
    monitor.onOpen = [this] { select(AppPage::clean); };
    monitor.activityLog = SupportFolder::activityLog(m_environment.layout);
    monitor.homeVolume = m_environment.homeVolume;
    monitor.formatBytes = m_environment.formatBytes;
    m_lowSpace = std::make_unique<LowSpaceMonitor>(std::move(monitor));
    m_lowSpace->start();
}

// Connects the settings that shape the menu-bar item and the Dock entry. The slot takes no value
// and reads the settings itself: if two of them change within one event, two updates are queued
// and both see the final state.
void AppDelegate::subscribeToAppearance()
{
    AppPreferences *preferences = &m_model->preferences();
    // Queued, so the new value is in place when the appearance is read.
    for (auto changed : {&AppPreferences::showMenuBarChanged, &AppPreferences::showStayAwakeIconChanged,
             &AppPreferences::hideDockChanged})
        connect(preferences, changed, this, &AppDelegate::updateUtilityAppearance, Qt::QueuedConnection);
    connect(m_model.get(), &AppModel::desktopToolsChanged, this, &AppDelegate::updateUtilityAppearance,
        Qt::QueuedConnection);
}

} // namespace quarnvel
