/*
 * Runs the application's life: it claims the single instance, builds the main window with its
 * pages and sheets, keeps the tray item in step with the preferences, and decides what closing and
 * quitting mean. Menu items, shortcuts and tray entries act through the model or its navigation,
 * mostly after the window is brought forward. Requests to terminate go to one quit sequence, whose
 * answer comes back through answerTermination(). The event filter turns Qt's quit and close events
 * into such requests until an answer approves them, after which it lets everything through.
 */
#include "app/AppDelegate.h"

#include "aitools/ui/AIToolPane.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/ui/AnalyzePage.h"
#include "app/AppMenus.h"
#include "app/AppModel.h"
#include "app/AppSettingsView.h"
#include "app/AppVersion.h"
#include "app/AppWindow.h"
#include "app/DesktopNotifier.h"
#include "app/DesktopToolsAlert.h"
#include "app/GlobalShortcutController.h"
#include "app/HistoryViews.h"
#include "app/LandingRoute.h"
#include "app/LanguageSetting.h"
#include "app/LowSpaceMonitor.h"
#include "app/QuitConfirmation.h"
#include "app/ScreenCleaningController.h"
#include "app/SingleInstance.h"
#include "app/TerminationSignal.h"
#include "app/TrayNotifier.h"
#include "app/WindowVisibility.h"
#include "apps/controller/AppsController.h"
#include "apps/ui/AppsPane.h"
#include "clean/ui/CleanPage.h"
#include "desktoptools/controller/DesktopToolsController.h"
#include "desktoptools/ui/DesktopToolsView.h"
#include "desktoptools/ui/WiFiLowLatencyView.h"
#include "finders/controller/DuplicatesController.h"
#include "finders/controller/OldFilesController.h"
#include "finders/ui/DuplicatesPage.h"
#include "finders/ui/OldFilesPage.h"
#include "foundation/DateTexts.h"
#include "foundation/RecoveryJournal.h"
#include "foundation/SupportFolder.h"
#include "foundation/WeekCalendar.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "foundation/qt/BackgroundWork.h"
#include "foundation/qt/FileTexts.h"
#include "foundation/ui/AppOperationConflictView.h"
#include "optimize/controller/OptimizeController.h"
#include "optimize/engine/OptimizeUIHarness.h"
#include "optimize/ui/OptimizeDetailsView.h"
#include "optimize/ui/OptimizeLandingBinding.h"
#include "platform/TrashLocation.h"
#include "status/controller/StatusController.h"
#include "status/ui/DiagnosticsScreens.h"
#include "status/ui/DiagnosticsView.h"
#include "status/ui/StatusPane.h"
#include "ui/AppNavigation.h"
#include "ui/FolderChooser.h"
#include "ui/QVFonts.h"
#include "ui/QVImages.h"
#include "ui/QVStyle.h"
#include "ui/QuickLookPreview.h"
#include "ui/ResourceFiles.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDateTime>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSessionManager>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QTimer>

namespace quarnvel {

namespace {

// A dialog opened over the main window: a sheet, or a sheet over a sheet.
bool isSheetOf(const QWidget *top, const QWidget *window)
{
    // Menus and other popups are top-level widgets too, so the dialog test keeps them out.
    if (top == window || !qobject_cast<const QDialog *>(top))
        return false;
    // Walks the whole parent chain, so a dialog whose parent is a sheet of the window is found on
    // the second step.
    for (const QWidget *parent = top->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == window)
            return true;
    }
    return false;
}

constexpr QSize windowSize {1120, 760};
// The pages lay out down to this height: their lists shrink while titles and action footers stay.
constexpr int shortestPageHeight = 600;

QIcon utilityIcon(UtilityIcon icon)
{
    // Drawn light, for the dark panels most desktops use.
    const QVImage picture = QVImages::shared().icon(
        icon == UtilityIcon::cup ? QStringLiteral("cup") : QStringLiteral("leaf"), QStringLiteral("qv-"));
    QPixmap pixmap(64, 64);
    // A new pixmap starts with undefined contents, so it has to be cleared before the icon is
    // painted over it.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    picture.paint(painter, QRectF(0, 0, 64, 64), QVStyle::text());
    return QIcon(pixmap);
}

// The window manager's title bar, which the available area does not leave out.
constexpr int titleBarAllowance = 40;

// The full size where the screen has room; else what fits. A page shortened below its
// shortest height scrolls, and the window makes room for that scroll bar.
QSize fittedWindowSize(QSize full, const std::optional<QRect> &available, int scrollBarExtent)
{
    // With no known screen area there is nothing to fit into, so the full size stands.
    if (!available)
        return full;
    const QSize room(available->width(), available->height() - titleBarAllowance);
    QSize fitted = full.boundedTo(room);
    // The page can give up 760 - 600 = 160 pixels before it scrolls. With a full size of 1120x784
    // and an area of 1366x640, the room is 1366x600 and the height falls by 184, so the width
    // grows by the scroll bar: 1136 for a bar of 16.
    if (full.height() - fitted.height() > windowSize.height() - shortestPageHeight)
        fitted.setWidth(std::min(fitted.width() + scrollBarExtent, room.width()));
    // A window narrower than the page gets a horizontal bar, which takes height. With a full size
    // of 1120x784, an area of 1024x1080 and a bar of 16, the size becomes 1024x800. The room caps
    // the growth, so on a low screen the bar takes its space from the page instead.
    if (fitted.width() < full.width())
        fitted.setHeight(std::min(fitted.height() + scrollBarExtent, room.height()));
    return fitted;
}

// The empty stop token can never ask for a stop, so work started here runs to its end. The future
// tells a caller when that is; callers that don't care drop it.
QFuture<void> runInBackground(const std::function<void()> &work)
{
    return backgroundWork(TaskPriority::utility, std::stop_token {}, [work](std::stop_token) { work(); });
}

} // namespace

// The environment parameter is moved into its member first, so the later initialisers have to read
// m_environment and not the parameter. m_notifier takes a reference to the tray notifier, which
// therefore has to be declared before it in the class.
AppDelegate::AppDelegate(AppEnvironment environment, QObject *parent)
    : QObject(parent)
    , m_environment(std::move(environment))
    , m_model(std::make_unique<AppModel>(m_environment.layout, m_environment.clean, m_environment.hotKeys(),
          m_environment.ai, m_environment.status, m_environment.desktopToolsRoot))
    , m_tray(std::make_unique<TrayNotifier>())
    , m_notifier(std::make_unique<DesktopNotifier>(m_environment.notificationBus(), *m_tray))
{
    // These callbacks read m_window when they run, not now: the window does not exist until
    // createWindow(). They capture this, so the quit sequence must not outlive the delegate that
    // owns it.
    QuitSequence::Environment quit;
    quit.confirmQuitWithoutRestore
        = [this](std::function<void(bool)> reply) { confirmQuitWithoutRestore(m_window, std::move(reply)); };
    // The journal and trash locations are worked out once, here, and kept by value in the
    // callback. Each call first tries to record the waiting moves and then returns the names of
    // those still waiting.
    quit.unrecordedMoves = [journal = SupportFolder::recoveryJournal(m_environment.layout),
                               trash = RecoveryJournal::trash(TrashLocation::production(m_environment.layout))] {
        (void)RecoveryJournal::record({}, {}, journal, trash, systemNow()); // one more try; what stays is named
        return RecoveryJournal::waiting(journal);
    };
    quit.confirmQuitWithUnrecordedMoves
        = [this](const std::vector<std::string> &names, std::function<void(bool)> reply) {
              confirmQuitWithUnrecordedMoves(m_window, names, std::move(reply));
          };
    quit.revokeLeftoverRules = [revoke = m_environment.revokeLeftoverRules] { return runInBackground(revoke); };
    quit.answer = [this](bool terminate) { answerTermination(terminate); };
    quit.showMainWindow = [this] { showMainWindow(); };
    quit.stepTimer = m_environment.stepTimer;
    m_quit = std::make_unique<QuitSequence>(*m_model, std::move(quit));

    m_screenCleaning = std::make_unique<ScreenCleaningController>(m_environment.screenCleaning);
    AppFeatures::ScreenCleaning &wipe = m_model->features().screenCleaning;
    // The model offers screen cleaning to its callers, but the controller lives here, so the hooks
    // join the two. Duration and shortcut are read at each start, which lets a changed preference
    // count from the next cleaning on.
    wipe.active = [this] { return m_screenCleaning->active(); };
    wipe.start = [this] {
        m_screenCleaning->start(
            m_model->preferences().screenDuration(), m_model->shortcuts().binding(DesktopShortcutAction::cleanScreen));
    };
    wipe.stop = [this] { m_screenCleaning->stop(); };
}

AppDelegate::~AppDelegate()
{
    // The filter goes first, so that the deletions below don't send events back into a
    // half-destroyed delegate. The tray item is deleted before the menu it shows, and the window
    // before the model, because its pages hold references to the model's controllers. The members
    // themselves are destroyed only after this body.
    qApp->removeEventFilter(this);
    delete m_utilityItem;
    delete m_window;
}

bool AppDelegate::launch()
{
    // The claim comes before any window, menu or background work, so a second copy leaves without
    // touching anything. False tells the caller that this process should not go on.
    m_instance = std::make_unique<SingleInstance>(m_environment.instanceFolder, m_environment.instanceWait);
    const bool moved = m_environment.arguments.contains(QStringLiteral("--quarnvel-moved"));
    switch (m_instance->claim(moved ? SingleInstance::Check::skip : SingleInstance::Check::enforce)) {
    case SingleInstance::Claim::owner:
        break;
    // The running copy has taken over, so this one ends without a message. The two refusals below
    // have to explain themselves, since otherwise nothing would appear.
    case SingleInstance::Claim::handedOver:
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
    // A request may arrive before the window is built; showMainWindow() then returns at once, and
    // the launch shows the window anyway.
    connect(m_instance.get(), &SingleInstance::activationRequested, this, &AppDelegate::showMainWindow);

    QVFonts::registerDisplayFont(ResourceFiles::production());
    // The locale is applied before the menus and pages are made, so that they are built with it.
    followLanguage();
    m_model->setRevealWindow([this] { showMainWindow(); });

    auto *menus = new QMenuBar;
    installMainMenu(*menus, *this);
    revokeLeftoverRulesInBackground();
    createWindow(menus);
    // The key monitor for Escape, the window's close button and the platform's quit request.
    qApp->installEventFilter(this);

    showMainWindow();
    // Status samples only while the user can see it.
    m_windowVisibility = std::make_unique<WindowVisibility>([status = &m_model->status()](const WindowsSeen &seen) {
        status->updateVisibility(seen.applicationHidden, seen.mainWindowSeen);
    });
    // A zero timer fires once the event loop runs, so the offer appears over a visible window and
    // does not hold up the rest of the launch.
    QTimer::singleShot(0, this, [this] { ApplicationsFolderMover(m_environment.moveOffer).offerIfNeeded(); });
    // The handler is set before the shortcuts are started below, so no key press can arrive
    // without one.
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
    // The subscriptions report only changes. This first call creates the tray item, if one is
    // wanted, from the preferences as they stand.
    updateUtilityAppearance();
    // After the menu-bar item exists: a notice due now has somewhere to show.
    startLowSpaceMonitor();
    m_model->features().desktop.refresh();

    // Logout and SIGTERM end the application the same way as its Quit item.
    m_terminationSignal = std::make_unique<TerminationSignal>();
    connect(m_terminationSignal.get(), &TerminationSignal::requested, this, &AppDelegate::requestTermination);
#ifndef QT_NO_SESSIONMANAGER
    connect(qApp, &QGuiApplication::commitDataRequest, this, &AppDelegate::commitData);
#endif
    return true;
}

// The monitor gets functions and not values for the alert and the reminder, so it sees the current
// preferences each time it asks. A weekly reminder that is switched off reads as no start date.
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

void AppDelegate::revokeLeftoverRulesInBackground()
{
    // Launch does not wait; a failure is left for the next quit or launch.
    (void)runInBackground(m_environment.revokeLeftoverRules);
    // A removal an earlier run left unfinished is settled against the Trash, and what its
    // moves left half-made goes.
    (void)runInBackground([journal = SupportFolder::recoveryJournal(m_environment.layout),
                              trash = RecoveryJournal::trash(TrashLocation::production(m_environment.layout))] {
        (void)RecoveryJournal::current(journal, trash);
    });
}

void AppDelegate::createWindow(QMenuBar *menus)
{
    auto *window = new QMainWindow;
    window->setObjectName(QStringLiteral("quarnvel-main-window"));
    window->setWindowTitle(OptimizeUIHarness::enabled(AppVersion::mainInfo())
            ? QStringLiteral("[QA \u2014 Optimize simulated] Quarnvel")
            : QStringLiteral("Quarnvel"));
    // Fixed size: no maximise button, so it can neither be zoomed nor made full screen.
    window->setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
        | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window->setPalette(palette);
    auto *root = new AppWindow(m_model->navigation());
    // The root widget is the parent and so the owner, which is why the pointer is not kept.
    new DesktopToolsAlert(*m_model, root);
    // The scroll area resizes the root between these limits: from 760 down to 600 pixels the page
    // itself shrinks, and below 600 it keeps its height and scrolls.
    root->setMinimumSize(windowSize.width(), shortestPageHeight);
    root->setMaximumSize(windowSize);
    root->setPageView(AppPage::clean,
        new CleanPage(m_model->clean(),
            {.reveal = m_environment.reveal,
                .preview = QuickLookPreview::shared(),
                .readDisk = m_environment.homeVolume}));
    installOptimize(*root);
    installDuplicates(*root);
    installOldFiles(*root);
    installApps(*root);
    installAnalyze(*root);
    root->setPageView(AppPage::status, new StatusPane(m_model->status(), m_model->desktopTools()));
    installAi(*root);
    installHistoryViews(*root, m_model->navigation(),
        {.layout = m_environment.layout,
            .trash = TrashLocation::production(m_environment.layout),
            .preferences = m_model->preferences(),
            .formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
            .openFolder = m_environment.openFolder,
            .preview = QuickLookPreview::shared(),
            .dates = &DateTexts::current,
            .calendar = WeekCalendar::current(),
            .clock = systemNow,
            .putBack = [apps = &m_model->apps()](const RecoveryEntry &entry) { apps->entryPutBack(entry.feature); }});
    installSettingsSheet(*root);
    installDesktopToolsSheets(*root);
    installDiagnostics(*root);
    AppOperationConflictView::install(m_model->operations(), root);
    // On a screen too small for the full size the pages take the height there is: their
    // content scrolls and their action footers stay in view. Only below the shortest page
    // height does the whole page scroll, and each page then opens at its top.
    auto *scroller = new QScrollArea;
    scroller->setObjectName(QStringLiteral("qv-window-content"));
    // The window's frame, no control: Tab scrolls each control it reaches into view.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setWidget(root);
    connect(&m_model->navigation(), &AppNavigation::pageChanged, scroller, [scroller] {
        scroller->verticalScrollBar()->setValue(0);
        scroller->horizontalScrollBar()->setValue(0);
    });
    window->setCentralWidget(scroller);
    window->setMenuBar(menus);
    // The full size: the pages with the menu bar above them.
    scroller->setMinimumSize(windowSize);
    // The scroll area is held at the full page size just long enough for the window's size hint to
    // include it and the menu bar. The minimum is then lifted, as it would otherwise keep the
    // window from being fitted to a smaller screen.
    const QSize full = window->sizeHint();
    scroller->setMinimumSize(0, 0);
    window->setFixedSize(fittedWindowSize(
        full, m_environment.availableArea(), scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    // Centres the window by its own rectangle, which is already fixed at this point; moving it
    // before setFixedSize() would centre another size.
    if (const QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    m_window = window;
}

void AppDelegate::installDuplicates(AppWindow &root)
{
    DuplicatesController &duplicates = m_model->duplicates();
    // The controller can outlive the page root, so the root is held weakly. When it is gone the
    // callback is still answered, with no choice, so that the controller is not left waiting.
    duplicates.setFolderChooser([root = QPointer<QWidget>(&root)](DuplicatesDependencies::FolderChoice done) {
        if (!root) {
            done(std::nullopt);
            return;
        }
        chooseFolders(
            root, QStringLiteral("Choose where to look for duplicates"),
            [done = std::move(done)](std::vector<std::string> folders) {
                // An empty list means that nothing was chosen and is passed on as no value, which
                // keeps it apart from a real choice.
                done(folders.empty() ? std::nullopt : std::optional(std::move(folders)));
            },
            QStringLiteral("Quarnvel reads the files in these folders to compare them. Nothing is changed until you "
                           "choose files and confirm."));
    });
    root.setPageView(AppPage::duplicates, new DuplicatesPage(duplicates, finderPageServices()));
}

void AppDelegate::installOptimize(AppWindow &root)
{
    OptimizeController &optimize = m_model->optimize();
    auto *route
        = new OptimizeRoute(new OptimizeLandingView(optimizeLandingActions(optimize)), new OptimizeDetailsView(optimize));
    route->setObjectName(QStringLiteral("qv-page-optimize"));
    // The landing state is derived again from the controller at every change, so the route keeps
    // no state of its own to go stale. The direct call below fills it the first time, before any
    // change is signalled. The route is also the connection's context, so the connection ends with
    // it.
    const auto show = [route, &optimize] { route->setState(optimizeLandingState(optimize)); };
    connect(&optimize, &OptimizeController::changed, route, show);
    show();
    root.setPageView(AppPage::optimize, route);
}

void AppDelegate::installOldFiles(AppWindow &root)
{
    root.setPageView(AppPage::oldFiles, new OldFilesPage(m_model->oldFiles(), finderPageServices()));
}

// Both the duplicates page and the old files page are given these services, so a change here
// reaches the two of them.
DuplicatesPageServices AppDelegate::finderPageServices() const
{
    return {.formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
        .reveal = m_environment.reveal,
        .preview = QuickLookPreview::shared(),
        // Read afresh, so the dates follow the language setting.
        .abbreviatedDate = [](Date date) { return QString::fromStdString(DateTexts::current().abbreviated(date)); },
        .fileIcon
        = [](const std::string &path) { return QFileIconProvider().icon(QFileInfo(QString::fromStdString(path))); },
        .abbreviatedDateAndTime
        = [](Date date) { return QString::fromStdString(DateTexts::current().abbreviatedWithTime(date)); }};
}

void AppDelegate::followLanguage()
{
    AppPreferences *preferences = &m_model->preferences();
    applyLocale(AppPreferences::locale(preferences->language()));
    // The change can be signalled before the window exists, hence the test. The locale goes first,
    // so that the repaint already uses it.
    connect(preferences, &AppPreferences::languageChanged, this, [this, preferences] {
        applyLocale(AppPreferences::locale(preferences->language()));
        if (m_window)
            m_window->update();
    });
}

void AppDelegate::installSettingsSheet(AppWindow &root)
{
    // The sheet is built anew at each call of this function. Its buttons only change the
    // navigation's scope: About replaces the settings topic, and closing clears it.
    root.setSheet(ScopeTopic::settings, [this](QWidget *parent) -> QDialog * {
        AppNavigation &navigation = m_model->navigation();
        return new AppSettingsView({.preferences = m_model->preferences(),
                                       .clean = m_model->clean(),
                                       .shortcuts = m_model->shortcuts(),
                                       .loginItem = m_environment.loginItem,
                                       .openBatterySettings = m_environment.openBatterySettings,
                                       .onAbout = [&navigation] { navigation.setScope(ScopeTopic::about); },
                                       .onClose = [&navigation] { navigation.setScope(std::nullopt); }},
            parent);
    });
}

void AppDelegate::installDesktopToolsSheets(AppWindow &root)
{
    AppNavigation &navigation = m_model->navigation();
    DesktopToolsController &tools = m_model->desktopTools();
    // Closing either sheet clears the error it showed, so the shell's alert does not repeat it.
    const auto close = [&navigation, &tools] {
        tools.clearErrorMessage();
        navigation.setScope(std::nullopt);
    };
    root.setSheet(ScopeTopic::hardware, [this, &tools, close](QWidget *parent) -> QDialog * {
        return new DesktopToolsView(DesktopToolsSheetModel::of(tools), m_model->preferences(),
            {.onClose = close, .openBatterySettings = m_environment.openBatterySettings}, parent);
    });
    root.setSheet(ScopeTopic::wifi, [&navigation, &tools, close](QWidget *parent) -> QDialog * {
        return new WiFiLowLatencyView(
            DesktopToolsSheetModel::of(tools), [&navigation] { navigation.setScope(ScopeTopic::hardware); }, close,
            parent);
    });
}

void AppDelegate::installDiagnostics(AppWindow &root)
{
    m_model->setDiagnostics({.journal = {}, // the model adds its own
        .collector = DiagnosticsNativeCollector::forRoots(m_environment.diagnosticsRoots),
        .displays = &diagnosticsScreens,
        .copy =
            [](const std::string &text) {
                // The clipboard is cleared first, so that the same text left from an earlier copy
                // cannot pass for success. Reading it back then tells the caller whether the new
                // text really arrived.
                QClipboard *clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                clipboard->setText(QString::fromStdString(text));
                return clipboard->text() == QString::fromStdString(text);
            },
        .fullDiskAccess = [home = m_environment.layout.home] { return DiagnosticsFullDiskAccessProbe::read(home); }});
    // The version the mail's subject names: the short version when it is text, else empty.
    const QString version = QString::fromStdString(AppVersion::text("CFBundleShortVersionString").value_or(""));
    root.setSheet(ScopeTopic::diagnostics, [this, version](QWidget *parent) -> QDialog * {
        AppNavigation &navigation = m_model->navigation();
        return new DiagnosticsView(m_model->diagnostics(),
            {.onSettings = [&navigation] { navigation.setScope(ScopeTopic::settings); },
                .onClose = [&navigation] { navigation.setScope(std::nullopt); },
                .version = version,
                .mail = m_environment.supportMail},
            parent);
    });
    AppFeatures &features = m_model->features();
    // Asks whether the diagnostics exist before reaching for them, so a cancel without them does
    // nothing.
    features.cancelDiagnosticsRefresh = [this] {
        if (m_model->hasDiagnostics())
            m_model->diagnostics().cancelRefresh();
    };
    features.reportProblem = [this, version] {
        SupportMail::reportProblem(m_model->diagnostics(), version, m_window, m_environment.supportMail);
    };
}

void AppDelegate::installAnalyze(AppWindow &root)
{
    // Without an Analyze environment neither the controller nor the page is made, so other code
    // has to expect a null analyze() from the model.
    if (!m_environment.analyze)
        return;
    // Has to come before the lines below, which dereference the controller and the file search.
    m_model->installAnalyze(*m_environment.analyze);
    AnalyzeController &analyze = *m_model->analyze();
    auto *page = new AnalyzePage(analyze, *m_model->fileSearch(),
        {.preview = QuickLookPreview::shared(),
            .openFile = m_environment.analyze->openFile,
            .reveal = m_environment.analyze->dependencies.reveal,
            .copyText = [](const QString &text) { QGuiApplication::clipboard()->setText(text); },
            .measure = AnalyzeInspectorModel::liveMeasure(),
            .removal = {.canRemove = [&analyze](const AnalyzeEntry &entry) { return analyze.canRemove(entry); },
                .actionTitle = [&analyze](const AnalyzeEntry &entry) { return analyze.removalActionTitle(entry); },
                .request = [&analyze](const AnalyzeEntry &entry) { analyze.requestTrash(entry); }},
            .revealDelay = std::chrono::milliseconds(300)});
    root.setPageView(AppPage::analyze, page);
}

void AppDelegate::installAi(AppWindow &root)
{
    AppNavigation &navigation = m_model->navigation();
    root.setAiPane(new AIToolPane(m_model->ai(),
        {.formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
            .reveal = m_environment.reveal,
            .home = m_environment.layout.home},
        [&navigation] { navigation.setAiVisible(false); }));
}

void AppDelegate::installApps(AppWindow &root)
{
    auto dates = std::make_shared<DateTexts>(DateTexts::current());
    m_model->apps().startup().setSettingsOpener(m_environment.openStartupSettings);
    root.setPageView(AppPage::software,
        new AppsPane(m_model->apps(),
            {.formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
                .reveal = m_environment.reveal,
                .open = m_environment.openWithDesktop,
                .preview = QuickLookPreview::shared(),
                .relativeDate = [dates](Date date) { return dates->relative(date, systemNow()); }}));
}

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

bool AppDelegate::awaitingTermination() const
{
    return m_quit->awaitingTermination();
}

void AppDelegate::showMainWindow()
{
    if (!m_window)
        return;
    // The regular policy is restored here because closing to the tray may have set the accessory
    // one. showNormal() also brings back a minimised window.
    m_policy = ActivationPolicy::regular;
    m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

void AppDelegate::select(AppPage page)
{
    AppNavigation &navigation = m_model->navigation();
    // A quit in progress, a plan awaiting its answer or an open sheet keeps the current page. The
    // window still comes forward, so the user sees what stands in the way. The AI pane is hidden
    // first, as it would otherwise stay open when the page changes.
    if (!navigation.isQuitting() && !m_model->hasPendingPlan() && !navigation.scope()) {
        navigation.setAiVisible(false);
        navigation.setPage(page);
    }
    showMainWindow();
}

void AppDelegate::showAbout()
{
    // The window is shown first, because the sheet opens over it.
    showMainWindow();
    m_model->perform(MoreAction::about);
}

void AppDelegate::showSettings()
{
    showMainWindow();
    m_model->perform(MoreAction::settings);
}

void AppDelegate::requestQuit()
{
    const AppPreferences &preferences = m_model->preferences();
    // Quit closes only the window when the preference asks for it and a tray item can bring the
    // application back. The close event passes through eventFilter() to windowWillClose(), which
    // still turns it into a termination request if there is no tray item after all.
    if (preferences.closeOnQuit() && preferences.showMenuBar() && menuBarUsable() && m_window) {
        m_window->close(); // the application keeps running in the menu bar
        return;
    }
    requestTermination();
}

// Unlike requestQuit(), this ignores the preference to keep running after Quit.
void AppDelegate::quitApplication()
{
    requestTermination();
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
    // select() would also refuse to change the page in the first two cases, but the assessment
    // below would start all the same. Testing here first keeps it from running behind a sheet, a
    // pending plan or an exclusive operation.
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
    // Twice the pixels with a ratio of 2 doubles the sharpness while the window still paints in
    // its own coordinates: 1120x784 becomes a picture of 2240x1568.
    QPixmap picture(m_window->size() * 2);
    picture.setDevicePixelRatio(2);
    picture.fill(Qt::black);
    m_window->render(&picture);
    // The path of the cache folder's parent, so the pictures lie beside that folder and not in it:
    // /a/cache gives /a/QuarnvelQA-Snapshots.
    const QString folder = QFileInfo(QString::fromStdString(m_environment.layout.cacheFolder)).path()
        + QStringLiteral("/QuarnvelQA-Snapshots");
    QDir().mkpath(folder);
    (void)picture.save(folder + QStringLiteral("/snapshot-%1.png").arg(QDateTime::currentMSecsSinceEpoch()), "PNG");
}

void AppDelegate::reportProblem()
{
    m_model->perform(MoreAction::reportProblem);
}

bool AppDelegate::menuBarUsable() const
{
    return m_environment.trayAvailable();
}

UtilityAppearance AppDelegate::currentAppearance() const
{
    const AppPreferences &preferences = m_model->preferences();
    const DesktopToolsHooks &desktop = m_model->features().desktop;
    // Without a tray the settings that need one have no effect.
    const bool usable = menuBarUsable();
    // The values are given by position, so their order has to match the fields of
    // UtilityAppearance. Before the window is created it counts as not visible.
    return UtilityAppearance {preferences.showMenuBar() && usable, preferences.showStayAwakeIcon() && usable,
        preferences.hideDock(), desktop.awakeActive(), desktop.awakePaused(), m_window && m_window->isVisible()};
}

void AppDelegate::updateUtilityAppearance()
{
    // Compares before acting, so the tray item is rebuilt or repainted only when something it
    // depends on has changed. The last test relies on the item having been added or removed
    // already.
    const UtilityAppearance appearance = currentAppearance();
    if (m_utilityAppearance == appearance)
        return;
    m_utilityAppearance = appearance;
    setUtilityItemWanted(appearance.wantsItem());
    if (m_utilityItem) {
        m_utilityItem->setIcon(utilityIcon(appearance.icon()));
        m_utilityItem->setToolTip(appearance.toolTip());
        m_utilityItem->show();
    }
    m_policy = appearance.policy();
    // The application never lives on with neither a window nor a menu-bar item.
    if (!m_utilityItem && m_window && !m_window->isVisible())
        showMainWindow();
}

void AppDelegate::setUtilityItemWanted(bool wanted)
{
    if (wanted && !m_utilityItem) {
        // The menu is made once and kept while the item comes and goes. Its entries are filled in
        // again each time it is about to open.
        if (!m_utilityMenu) {
            m_utilityMenu = std::make_unique<QMenu>();
            m_utilityMenu->setTitle(tr("Quarnvel tools"));
            connect(m_utilityMenu.get(), &QMenu::aboutToShow, this, &AppDelegate::rebuildUtilityMenu);
        }
        m_utilityItem = new QSystemTrayIcon(this);
        m_utilityItem->setContextMenu(m_utilityMenu.get());
        // A click opens the menu, as the context click does.
        connect(m_utilityItem, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger)
                m_utilityMenu->popup(QCursor::pos());
        });
        m_tray->setItem(m_utilityItem);
    } else if (!wanted && m_utilityItem) {
        // The notifier lets go of the item before it is deleted, so it never holds a dangling
        // pointer.
        m_tray->setItem(nullptr);
        delete m_utilityItem;
        m_utilityItem = nullptr;
    }
}

void AppDelegate::rebuildUtilityMenu()
{
    UtilityMenuState state;
    // When the disk can't be read the free space stays unset. A negative figure is shown as zero.
    if (const auto disk = m_environment.homeVolume())
        state.freeSpace = m_environment.formatBytes(std::max<std::int64_t>(disk->free, 0));
    state.awakeActive = m_model->features().desktop.awakeActive();
    state.wifiLowLatency = m_model->features().desktop.wifiLowLatency();
    fillUtilityMenu(*m_utilityMenu, *this, state);
}

// True lets the close go on, false stops it. The accessory policy needs both preferences, so an
// application that still shows in the dock keeps its regular one.
bool AppDelegate::windowWillClose()
{
    if (!m_utilityItem) {
        // Nothing would be left to bring the application back: closing quits.
        requestTermination();
        return false;
    }
    const AppPreferences &preferences = m_model->preferences();
    if (preferences.showMenuBar() && preferences.hideDock())
        m_policy = ActivationPolicy::accessory;
    return true;
}

bool AppDelegate::eventFilter(QObject *watched, QEvent *event)
{
    // Once termination is approved nothing may be held back: the quit and close events that follow
    // would otherwise start the sequence again and the application could not end.
    if (m_terminationApproved)
        return false;
    switch (event->type()) {
    case QEvent::Quit:
        if (watched != qApp)
            break;
        // The event is refused for now and replaced by a request, because the quit sequence may
        // have to ask the user first. An approved answer ends the application later.
        event->ignore();
        requestTermination();
        return true;
    case QEvent::Close:
        // The order matters: windowWillClose() can start a termination, so it must be reached for
        // the main window only. Closing any other window passes straight through.
        if (watched != m_window || windowWillClose())
            break;
        event->ignore();
        return true;
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        // Qt delivers a key press to the native window object before the widget. Skipping
        // non-widgets avoids handling the key twice and makes the casts below valid.
        if (!watched->isWidgetType())
            break;
        // A sheet is a window of its own, so the menu's Quit shortcut does not reach it there.
        if (key->keyCombination() == QKeyCombination(Qt::ControlModifier, Qt::Key_Q) && m_window
            && isSheetOf(static_cast<QWidget *>(watched)->window(), m_window)) {
            requestQuit();
            return true;
        }
        if (key->key() != Qt::Key_Escape)
            break;
        // Escape inside a sheet is left to that dialog, where Qt turns it into reject().
        if (static_cast<QWidget *>(watched)->window() != m_window)
            break;
        // True means that the model used the key, and the focused widget then does not get it.
        return m_model->handleMonitoredEscape();
    }
    default:
        break;
    }
    return false;
}

// Only asks. The answer arrives through answerTermination(), perhaps before this call returns and
// perhaps much later, after the user has replied.
void AppDelegate::requestTermination()
{
    m_quit->request();
}

void AppDelegate::answerTermination(bool terminate)
{
    // The flag is set before anything else, so that the events caused by terminate() pass the
    // filter. The signal comes before terminate(), which lets a waiting commitData() leave its
    // loop first.
    if (terminate)
        m_terminationApproved = true;
    emit terminationAnswered(terminate);
    if (terminate)
        m_environment.terminate();
}

void AppDelegate::commitData(QSessionManager &manager)
{
    if (m_terminationApproved)
        return;
    // The session waits for the answer, as a deferred termination reply would make it.
    QEventLoop loop;
    std::optional<bool> answer;
    // Connected before the request, because the answer can come while requestTermination() is
    // still running. In that case the loop has not started, quit() has no effect on it, and exec()
    // would wait for an answer already given; the test below skips it.
    connect(this, &AppDelegate::terminationAnswered, &loop, [&](bool terminate) {
        answer = terminate;
        loop.quit();
    });
    requestTermination();
    if (!answer)
        loop.exec();
    // Only a clear refusal cancels the logout. If the loop ended without an answer the optional is
    // empty, which does not equal false, and the session goes on.
    if (answer == false)
        manager.cancel();
}

} // namespace quarnvel
