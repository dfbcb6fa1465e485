/*
 * Assembles the main window: makes the pages and sheets, hands each the controller and services it
 * works with, and fits the result to the screen. createWindow runs the install steps on one
 * AppWindow, wraps that in a scroll area, and only then measures and fixes the window's size.
 * Pages are built at once, while the sheets set here are registered as functions that make a
 * dialog when called. Those sheets close by clearing the scope in the shared AppNavigation. The
 * controllers belong to the model, and the closures given to pages and sheets refer to them there.
 */
#include "app/AppDelegate.h"

#include "aitools/ui/AIToolPane.h"
#include "analyze/controller/AnalyzeController.h"
#include "analyze/ui/AnalyzePage.h"
#include "app/AppModel.h"
#include "app/AppSettingsView.h"
#include "app/AppVersion.h"
#include "app/AppWindow.h"
#include "app/DesktopToolsAlert.h"
#include "app/HistoryViews.h"
#include "app/LandingRoute.h"
#include "app/StatusDesktopWiring.h"
#include "apps/controller/AppsController.h"
#include "apps/ui/AppsPane.h"
#include "clean/ui/CleanPage.h"
#include "desktoptools/controller/DesktopToolsController.h"
#include "desktoptools/helper/DesktopSensorKeys.h"
#include "desktoptools/ui/DesktopToolsView.h"
#include "desktoptools/ui/WiFiLowLatencyView.h"
#include "finders/controller/DuplicatesController.h"
#include "finders/controller/OldFilesController.h"
#include "finders/ui/DuplicatesPage.h"
#include "finders/ui/OldFilesPage.h"
#include "foundation/DateTexts.h"
#include "foundation/WeekCalendar.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "foundation/qt/FileTexts.h"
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
#include "ui/AppOperationConflictView.h"
#include "ui/FolderChooser.h"
#include "ui/QuickLookPreview.h"

#include <QClipboard>
#include <QDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>

// The main window as launch builds it: each page and sheet with what it needs from the
// environment, fitted to the screen.
namespace quarnvel {

namespace {

// The size of the page area alone; the menu bar's height comes on top of it in the full window
// size.
constexpr QSize windowSize {1120, 760};
// The pages lay out down to this height: their lists shrink while titles and action footers stay.
constexpr int shortestPageHeight = 600;

// The window manager's title bar, which the available area does not leave out.
constexpr int titleBarAllowance = 40;

// The full size where the screen has room; else what fits. A page shortened below its
// shortest height scrolls, and the window makes room for that scroll bar.
QSize fittedWindowSize(QSize full, const std::optional<QRect> &available, int scrollBarExtent)
{
    if (!available)
        return full;
    // On a 1366 by 768 area the room is 1366 by 728, so a full size of 1120 by 784 becomes 1120 by
    // 728. The 56 lost pixels come out of the page lists, and no scroll bar is needed.
    const QSize room(available->width(), available->height() - titleBarAllowance);
    QSize fitted = full.boundedTo(room);
    // The pages can give up 760 - 600 = 160 pixels before they scroll. With a full size of 1120 by
    // 784, a 1280 by 640 area leaves 600 in height, a loss of 184, so a 14 pixel scroll bar widens
    // the window to 1134. The menu bar's height is in both heights and cancels out.
    if (full.height() - fitted.height() > windowSize.height() - shortestPageHeight)
        fitted.setWidth(std::min(fitted.width() + scrollBarExtent, room.width()));
    // A window narrower than the full width scrolls sideways, so it gains height for that bar,
    // again no further than the room allows. On a 1024 by 600 area both limits bind and the result
    // is 1024 by 560.
    if (fitted.width() < full.width())
        fitted.setHeight(std::min(fitted.height() + scrollBarExtent, room.height()));
    return fitted;
}

} // namespace

// The order matters: the pages and sheets go into the AppWindow first, then the scroll area and
// menu bar go into the window, and the size is measured last. Qt parents the whole tree to the
// window, the menu bar included, so menus belongs to the window from then on.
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
    // Starts from the window's present palette, so the other colour roles stay as they are.
    QPalette palette = window->palette();
    palette.setColor(QPalette::Window, Qt::black);
    window->setPalette(palette);
    auto *root = new AppWindow(m_model->navigation());
    new DesktopToolsAlert(*m_model, root);
    // The width has no slack, but the height may run from 600 to 760. As the scroll area resizes
    // its widget, a viewport 704 high gives pages 704 high; one 536 high leaves them at 600, with
    // 64 pixels to scroll.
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
    root->setPageView(AppPage::status, new StatusPane(m_model->status(), statusDesktopControls(m_model->desktopTools())));
    installAi(*root);
    // The history views get DateTexts::current as a function to call when they need it, but the
    // week calendar as the value it has now.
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
            .putBack =
                [apps = &m_model->apps(), clean = &m_model->clean()](const RecoveryEntry &entry) {
                    // Both controllers hear of every entry put back: Apps is told only which
                    // feature it came from, Clean gets the whole entry.
                    apps->entryPutBack(entry.feature);
                    clean->entryPutBack(entry);
                }});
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
    // Must be read while the raised minimum above is in force, since that is what makes the hint
    // cover a full-size page area plus the menu bar.
    const QSize full = window->sizeHint();
    // Without this the page area would keep its full-size minimum and could not shrink with the
    // window on a small screen.
    scroller->setMinimumSize(0, 0);
    window->setFixedSize(fittedWindowSize(
        full, m_environment.availableArea(), scroller->style()->pixelMetric(QStyle::PM_ScrollBarExtent)));
    // Subtracting the window's own centre turns the screen's centre into a top-left corner. For a
    // 1920 by 1040 area at the origin and a 1120 by 784 window that is (959, 519) - (559, 391) =
    // (400, 128).
    if (const QScreen *screen = window->screen())
        window->move(screen->availableGeometry().center() - window->rect().center());
    // The problem report closure from installDiagnostics reads this member when it runs, so
    // setting it after the install steps is early enough.
    m_window = window;
}

void AppDelegate::installDuplicates(AppWindow &root)
{
    DuplicatesController &duplicates = m_model->duplicates();
    // The chooser may be asked for after the window is gone, so it holds a guarded pointer. Even
    // then it calls done, with no folders, so that the controller is not left waiting for an
    // answer.
    duplicates.setFolderChooser([root = QPointer<QWidget>(&root)](DuplicatesDependencies::FolderChoice done) {
        if (!root) {
            done(std::nullopt);
            return;
        }
        chooseFolders(
            root, QStringLiteral("Choose where to look for duplicates"),
            [done = std::move(done)](std::vector<std::string> folders) {
                // An empty list counts as no choice: {} becomes nullopt, while two chosen folders
                // are passed on together.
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
    // Rebuilds the landing state from the controller on every change. The route is the
    // connection's context, so the bare pointer is not used once the route is destroyed.
    const auto show = [route, &optimize] { route->setState(optimizeLandingState(optimize)); };
    connect(&optimize, &OptimizeController::changed, route, show);
    // The signal reports only later changes, so the first state has to be set by hand.
    show();
    root.setPageView(AppPage::optimize, route);
}

void AppDelegate::installOldFiles(AppWindow &root)
{
    root.setPageView(AppPage::oldFiles, new OldFilesPage(m_model->oldFiles(), finderPageServices()));
}

// Shared by the Duplicates and Old Files pages, so a change here alters both. Each call makes a
// new set of services, and the file icon is looked up from the path each time it is asked for.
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

void AppDelegate::installSettingsSheet(AppWindow &root)
{
    // The function runs each time the sheet is wanted and makes a new view under the given parent,
    // reading the model and environment at that moment. About takes the place of Settings by
    // setting another scope; closing sets none.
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
        // The error goes before the scope does, so none is left by the time the sheet is reported
        // closed.
        tools.clearErrorMessage();
        navigation.setScope(std::nullopt);
    };
    root.setSheet(ScopeTopic::hardware, [this, &tools, close](QWidget *parent) -> QDialog * {
        return new DesktopToolsView(DesktopToolsSheetModel::of(tools), m_model->preferences(),
            {.onClose = close, .openBatterySettings = m_environment.openBatterySettings}, parent);
    });
    // The second argument leads from this sheet to the hardware sheet by changing the scope. It
    // leaves the tools' error in place, which only close clears.
    root.setSheet(ScopeTopic::wifi, [&navigation, &tools, close](QWidget *parent) -> QDialog * {
        return new WiFiLowLatencyView(
            DesktopToolsSheetModel::of(tools), [&navigation] { navigation.setScope(ScopeTopic::hardware); }, close,
            parent);
    });
}

void AppDelegate::installDiagnostics(AppWindow &root)
{
    // Has to come before the first use of diagnostics(), which copies these dependencies when it
    // builds the controller. The collector takes all its paths from the environment's roots,
    // including the one for the sensor keys.
    m_model->setDiagnostics({.journal = {}, // the model adds its own
        .collector = DiagnosticsNativeCollector::forRoots(
            m_environment.diagnosticsRoots, sysfsSensorKeys(m_environment.diagnosticsRoots.sysfsRoot)),
        .displays = &diagnosticsScreens,
        .copy =
            [](const std::string &text) {
                QClipboard *clipboard = QGuiApplication::clipboard();
                clipboard->clear();
                clipboard->setText(QString::fromStdString(text));
                // Reading the text back tells whether the clipboard took it; the result is true
                // only when it matches what was set.
                return clipboard->text() == QString::fromStdString(text);
            },
        .fullDiskAccess = [home = m_environment.layout.home] { return DiagnosticsFullDiskAccessProbe::read(home); }});
    // The version the mail's subject names: the short version when it is text, else empty.
    const QString version = QString::fromStdString(AppVersion::text("CFBundleShortVersionString").value_or(""));
    // The version is captured by value, because the sheet is made long after this function has
    // returned.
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
    features.cancelDiagnosticsRefresh = [this] {
        // Asking first avoids building the whole controller only to cancel a refresh it never
        // began.
        if (m_model->hasDiagnostics())
            m_model->diagnostics().cancelRefresh();
    };
    // Builds the diagnostics controller if no sheet has done so yet, and takes whichever window is
    // current when the report is made.
    features.reportProblem = [this, version] {
        SupportMail::reportProblem(m_model->diagnostics(), version, m_window, m_environment.supportMail);
    };
}

void AppDelegate::installAnalyze(AppWindow &root)
{
    // Without an Analyze environment neither the controllers nor the page are made, and the
    // model's analyze() stays null.
    if (!m_environment.analyze)
        return;
    // Creates the two controllers that the next lines dereference, so it cannot move below them.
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
    // The pane is set apart from the pages, and its close action only hides it: work under way in
    // the controller is not cancelled here.
    root.setAiPane(new AIToolPane(m_model->ai(),
        {.formatBytes = [](std::int64_t bytes) { return FileTexts::byteFormatter().string(bytes); },
            .reveal = m_environment.reveal,
            .home = m_environment.layout.home},
        [&navigation] { navigation.setAiVisible(false); }));
}

void AppDelegate::installApps(AppWindow &root)
{
    // Held by shared pointer so that copies of the date closure use one DateTexts. The present
    // time is read on each call, so an age is counted from when it is shown and not from when the
    // page was built.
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

} // namespace quarnvel
