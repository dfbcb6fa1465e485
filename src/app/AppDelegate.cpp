#include "app/AppDelegate.h"

#include "app/AppModel.h"
#include "app/AppVersion.h"
#include "app/DesktopNotifier.h"
#include "app/GlobalShortcutController.h"
#include "app/LowSpaceMonitor.h"
#include "app/QuitSequence.h"
#include "app/ScreenCleaningController.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignal.h"
#include "app/TrayNotifier.h"
#include "app/WindowVisibility.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "optimize/engine/OptimizeUIHarness.h"
#include "ui/AppNavigation.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QSystemTrayIcon>

// The delegate's own state and the actions that the menus, the menu-bar item and the shortcuts call.
namespace quarnvel {

AppDelegate::AppDelegate(AppEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_model(std::make_unique<AppModel>(m_environment.layout, m_environment.clean, m_environment.hotKeys(),
          m_environment.ai, m_environment.status, m_environment.desktopToolsRoot))
    , m_tray(std::make_unique<TrayNotifier>())
    , m_notifier(std::make_unique<DesktopNotifier>(m_environment.notificationBus(), *m_tray))
{
    createQuitSequence();

    m_screenCleaning = std::make_unique<ScreenCleaningController>(m_environment.screenCleaning);
    AppFeatures::ScreenCleaning &wipe = m_model->features().screenCleaning;
    wipe.active = [this] { return m_screenCleaning->active(); };
    wipe.start = [this] {
        m_screenCleaning->start(
            m_model->preferences().screenDuration(), m_model->shortcuts().binding(DesktopShortcutAction::cleanScreen));
    };
    wipe.stop = [this] { m_screenCleaning->stop(); };
}

AppDelegate::~AppDelegate()
{
    qApp->removeEventFilter(this);
    delete m_utilityItem;
    delete m_window;
}

void AppDelegate::showMainWindow()
{
    if (!m_window)
        return;
    m_policy = ActivationPolicy::regular;
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void AppDelegate::select(AppPage page)
{
    AppNavigation &navigation = m_model->navigation();
    if (!navigation.isQuitting() && !m_model->hasPendingPlan() && !navigation.scope()) {
        navigation.setAiVisible(false);
        navigation.setPage(page);
    }
    showMainWindow();
}

void AppDelegate::showAbout()
{
    showMainWindow();
    m_model->perform(MoreAction::about);
}

void AppDelegate::showSettings()
{
    showMainWindow();
    m_model->perform(MoreAction::settings);
}

void AppDelegate::toggleAwake()
{
    m_model->perform(MoreAction::stayAwake);
}

void AppDelegate::toggleScreen()
{
    m_model->perform(MoreAction::wipeMode);
}

void AppDelegate::showHardware()
{
    showMainWindow();
    m_model->perform(MoreAction::fanAndBattery);
}

void AppDelegate::toggleWiFi()
{
    showMainWindow();
    m_model->perform(MoreAction::wifiLowLatency);
}

void AppDelegate::showRecover()
{
    showMainWindow();
    m_model->present(ScopeTopic::recover);
}

void AppDelegate::showDiagnostics()
{
    showMainWindow();
    m_model->perform(MoreAction::diagnostics);
}

void AppDelegate::showScope()
{
    showMainWindow();
    m_model->present(ScopeTopic::overview);
}

void AppDelegate::checkOptimize()
{
    if (m_model->hasPendingPlan() || m_model->navigation().scope() || m_model->operations().exclusive()) {
        showMainWindow();
        return;
    }
    select(AppPage::optimize);
    m_model->features().optimizeRun.startAssessment();
}

void AppDelegate::saveWindowSnapshot()
{
    if (!OptimizeUIHarness::enabled(AppVersion::mainInfo()) || !m_window)
        return;
    QPixmap picture(m_window->size() * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::black);
    m_window->render(&picture);
    const QString folder = QFileInfo(QString::fromStdString(m_environment.layout.cacheFolder)).path()
        + QStringLiteral("/QuarnvelQA-Snapshots");
    QDir().mkpath(folder);
    (void)picture.save(folder + QStringLiteral("/snapshot-%1.png").arg(QDateTime::currentMSecsSinceEpoch()), "PNG");
}

void AppDelegate::reportProblem()
{
    m_model->perform(MoreAction::reportProblem);
}

} // namespace quarnvel
