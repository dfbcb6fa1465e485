/*
 * Builds the feature controllers, most of them over one operation coordinator, and routes the
 * shell's actions, sheets and Escape keys among them. The constructor gives AppNavigation hooks
 * that call back into this object and fills m_features with closures over the controllers, which
 * the rules below then ask. Actions enter through perform: apart from problem reports they are
 * dropped while a plan is pending or the program is quitting, and some are refused with a visible
 * conflict while an exclusive operation runs. Escapes enter through handleMonitoredEscape or
 * exitCommand and walk one ordered list of features. Analyze and diagnostics are built later.
 */
#include "app/AppModel.h"

#include "aitools/controller/AIToolController.h"
#include "analyze/controller/AnalyzeController.h"
#include "app/AIToolWiring.h"
#include "app/AnalyzePageEnvironment.h"
#include "app/AppVersion.h"
#include "app/GlobalShortcutController.h"
#include "apps/controller/AppsController.h"
#include "clean/controller/CleanController.h"
#include "desktoptools/controller/DesktopToolsController.h"
#include "desktoptools/helper/DesktopSensorKeys.h"
#include "finders/controller/DuplicatesController.h"
#include "finders/controller/OldFilesController.h"
#include "foundation/AppOperationJournal.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/AppPreferences.h"
#include "optimize/controller/OptimizeController.h"
#include "optimize/engine/OptimizeUIHarness.h"
#include "platform/GlobalHotKeys.h"
#include "platform/HomeLayout.h"
#include "platform/LoginItem.h"
#include "platform/PropertyListStore.h"
#include "status/controller/StatusController.h"

#include <QCoreApplication>
#include <QPointer>

namespace quarnvel {

namespace {

// A feature that reviews a plan before acting: the shell asks whether one is pending, and waits
// for the feature's work to stop before it quits.
template <class Controller> void reviewsPlans(ShellFeature &feature, Controller &controller)
{
    // Both closures hold the controller by reference. AppModel declares m_features after its
    // controllers, so the closures are destroyed before what they refer to; keep that order.
    feature.hasPendingPlan = [&controller] { return controller.pendingPlan().has_value(); };
    feature.stopAndWait = [&controller] { return controller.stopAndWait(); };
}

} // namespace

// Members are built in the order the header declares them, not the order written here, so
// m_defaults, m_journal and m_operations must stay declared ahead of the controllers that take
// them. An absent hotKeys, ai or status is replaced by its stand-alone or production form. The
// Optimize factory copies the home and xdg paths, because it is called after the layout reference
// may have ended; whether runs are simulated is settled here once, while the execution mode is
// chosen on each call.
AppModel::AppModel(const HomeLayout &layout, CleanControllerDependencies clean,
    std::unique_ptr<GlobalHotKeys> hotKeys, std::optional<AIToolControllerDependencies> ai,
    std::optional<StatusDependencies> status, const std::string &desktopToolsRoot, QObject *parent)
    : QObject(parent)
    , m_defaults(std::make_shared<PropertyListStore>(layout.preferencesFile))
    , m_preferences(std::make_unique<AppPreferences>(m_defaults))
    , m_journal(std::make_shared<AppOperationJournal>(layout))
    , m_operations(std::make_unique<AppOperationCoordinator>(m_journal))
    , m_shortcuts(std::make_unique<GlobalShortcutController>(
          m_defaults, hotKeys ? std::move(hotKeys) : GlobalHotKeys::unavailable()))
    , m_desktopTools(DesktopToolsController::production(m_defaults, desktopToolsRoot))
    , m_clean(std::make_unique<CleanController>(m_defaults, *m_operations, layout, std::move(clean)))
    , m_duplicates(std::make_unique<DuplicatesController>(*m_operations, DuplicatesDependencies::production(layout)))
    , m_oldFiles(std::make_unique<OldFilesController>(*m_operations, OldFilesDependencies::production(layout)))
    , m_status(std::make_unique<StatusController>(
          status ? std::move(*status) : StatusDependencies::production(sysfsSensorKeys(StatusRoots::production().sysfsRoot)),
          std::chrono::seconds(2)))
    , m_apps(
          std::make_unique<AppsController>(*m_operations, AppsControllerDependencies::production(layout, m_defaults)))
    , m_ai(std::make_unique<AIToolController>(*m_operations,
          ai ? std::move(*ai) : AIToolControllerDependencies::production(layout, m_defaults, aiToolIndexReader())))
    , m_optimize(std::make_unique<OptimizeController>(m_operations.get(),
          [home = layout.home, xdg = layout.xdg, simulated = OptimizeUIHarness::enabled(AppVersion::mainInfo())](
              OptimizeExecutionMode mode) { return OptimizeUIHarness::makeEngine(mode, simulated, home, xdg); }))
{
    // The feature controllers are built here, in this order, as they arrive: shortcuts,
    // Wipe Mode, desktop tools, file search, status, then Clean, Apps, Analyze,
    // Duplicates, Old Files, AI tools and Optimize on the one coordinator.
    ShellHooks &hooks = m_navigation.hooks();
    // The hooks capture this without a guard. That holds because m_navigation is a member and so
    // cannot outlive the model.
    hooks.perform = [this](MoreAction action) { perform(action); };
    hooks.present = [this](ScopeTopic topic) { present(topic); };
    hooks.hasPendingPlan = [this] { return hasPendingPlan(); };
    hooks.showAI = [this] { return m_preferences->showAI(); };
    hooks.exitCommand = [this] { exitCommand(); };
    m_features.shortcuts.start = [this] { m_shortcuts->start(); };
    m_features.shortcuts.stop = [this] { m_shortcuts->stop(); };
    installDesktopTools();
    installClean();
    installApps();
    installAi();
    installOptimize();
    if (OptimizeUIHarness::enabled(AppVersion::mainInfo()))
        m_navigation.setPage(AppPage::optimize);
}

// Optimize fills in no pending-plan closure, and hasPendingPlan does not ask it. Its Escape only
// steps back from the details to the summary on its own page; it does not stop a run.
void AppModel::installOptimize()
{
    OptimizeController &optimize = *m_optimize;
    ShellFeature &feature = m_features.optimize;
    feature.stopAndWait = [&optimize] { return optimize.stopAndWait(); };
    feature.escape = [&optimize](const AppNavigation &navigation, EscapeSource) {
        if (navigation.page() != AppPage::optimize || optimize.phase() != OptimizePhase::details)
            return false;
        optimize.setPhase(OptimizePhase::summary);
        return true;
    };
    AppFeatures::Optimize &run = m_features.optimizeRun;
    run.busy = [&optimize] { return optimize.isBusy(); };
    // Starts the same stop as stopAndWait but drops what it returns, so the caller learns nothing
    // about when the work ends.
    run.beginStopping = [&optimize] { (void)optimize.stopAndWait(); };
    run.startAssessment = [&optimize] { optimize.start(OptimizeExecutionMode::assessOnly); };
}

void AppModel::installClean()
{
    CleanController &clean = *m_clean;
    ShellFeature &feature = m_features.clean;
    reviewsPlans(feature, clean);
    feature.showsModal = [&clean] { return clean.showingIssues() || clean.showingRemovalDetails(); };
    feature.escape = [&clean](const AppNavigation &navigation, EscapeSource source) {
        // The answer depends on the phase first and the page second. A scan is cancelled from
        // whatever page is showing, since there is no page check in that case.
        switch (clean.phase()) {
        case CleanPhase::scanning:
            clean.cancelScan();
            return true;
        case CleanPhase::removing:
            // Only the window's own rule stops a removal.
            if (source == EscapeSource::exitCommand)
                clean.cancelOperation();
            // During a removal the key monitor gets false and leaves the key unused, so it can
            // travel on to the window; exitCommand then comes here with the other source, cancels
            // the removal and gets true.
            return source == EscapeSource::exitCommand;
        case CleanPhase::review:
            // From another page the monitor must not use up the key for a review that is out of
            // sight. The window's rule has no such limit and returns the review to its summary
            // from any page.
            if (source == EscapeSource::keyMonitor && navigation.page() != AppPage::clean)
                return false;
            clean.showSummary();
            return true;
        default:
            return false;
        }
    };
}

void AppModel::installApps()
{
    AppsController &apps = *m_apps;
    ShellFeature &feature = m_features.apps;
    reviewsPlans(feature, apps);
    feature.showsModal = [&apps] { return apps.showingIssues() || apps.showingRemovalDetails(); };
    // Escape stops only work that changes nothing on disk, and only on the Software page.
    feature.escape = [&apps](const AppNavigation &navigation, EscapeSource) {
        // While Apps is doing more than reading, this returns false and the search goes on to the
        // next feature.
        if (navigation.page() != AppPage::software || !apps.isOnlyReading())
            return false;
        apps.cancel();
        return true;
    };
}

void AppModel::installAi()
{
    AIToolController &ai = *m_ai;
    ShellFeature &feature = m_features.ai;
    reviewsPlans(feature, ai);
    feature.escape = [&ai](const AppNavigation &navigation, EscapeSource) {
        // The test is the pane's visibility and not a page, since the pane is shown apart from the
        // pages. With a plan pending, Escape leaves the AI work alone.
        if (!navigation.aiVisible() || !ai.isBusy() || ai.pendingPlan())
            return false;
        ai.cancel();
        return true;
    };
}

// Until this runs, analyze() and fileSearch() return null, so the page that needs them must be
// made afterwards. The closures refer to the controller built here, which is why they are set only
// once m_analyze holds it.
void AppModel::installAnalyze(const AnalyzePageEnvironment &environment)
{
    m_fileSearch = std::make_unique<FileSearchController>(environment.search);
    m_analyze = std::make_unique<AnalyzeController>(
        *m_operations, environment.configuration, environment.dependencies, std::optional(environment.cache));
    AnalyzeController &analyze = *m_analyze;
    ShellFeature &feature = m_features.analyze;
    reviewsPlans(feature, analyze);
    feature.showsModal = [&analyze] { return analyze.showingIssues(); };
    feature.escape = [&analyze](const AppNavigation &navigation, EscapeSource) {
        if (navigation.page() != AppPage::analyze || !analyze.isBusy())
            return false;
        analyze.cancel();
        return true;
    };
}

// Defined here because the header only forward-declares most controllers, and unique_ptr needs the
// complete types to delete them. Members go in reverse order of declaration: navigation and
// features first, then the controllers, then the coordinator they use.
AppModel::~AppModel() = default;

// Built on the first call from a copy of the stored dependencies, whose context and journal are
// replaced by the model's own. A setDiagnostics call after that no longer reaches the controller.
DiagnosticsController &AppModel::diagnostics()
{
    if (!m_diagnostics) {
        DiagnosticsDependencies dependencies = m_diagnosticsDependencies;
        // The guarded pointer gives an empty context if the model is gone by the time a report
        // asks for one.
        dependencies.context = [model = QPointer<AppModel>(this)] {
            return model ? model->diagnosticsContext() : DiagnosticsContext();
        };
        dependencies.journal = [journal = m_journal] {
            // Waits on the calling thread until the journal delivers its snapshot. The closure
            // shares ownership of the journal, so it can still be read after the model has let go
            // of it.
            AppOperationJournal::Snapshot snapshot = journal->snapshot().get();
            return DiagnosticsJournalSnapshot {
                .entryCount = static_cast<std::int64_t>(snapshot.entries.size()), .issue = std::move(snapshot.issue)};
        };
        m_diagnostics = std::make_unique<DiagnosticsController>(std::move(dependencies));
    }
    return *m_diagnostics;
}

// Reads the preferences and helper state anew on each call, so a report follows settings changed
// since launch. Full disk access stays unknown here, because the diagnostics dependencies carry
// their own probe for it.
DiagnosticsContext AppModel::diagnosticsContext() const
{
    return {.cacheRemovalMode = m_preferences->cacheRemovalMode(),
        .helperStatus = m_features.desktop.helperInstalled() ? "Installed" : "Not installed",
        .fullDiskAccess = DiagnosticsPermissionState::unknown,
        .menuBarVisible = m_preferences->showMenuBar(),
        .localeIdentifier = AppPreferences::locale(m_preferences->language()).name().toStdString(),
        .bundleIdentifier = std::string(LoginItem::desktopEntry), // what names the program on this desktop
        .appVersion = AppVersion::text("CFBundleShortVersionString"),
        .appBuild = AppVersion::text("CFBundleVersion"),
        .installPath = QCoreApplication::applicationFilePath().toStdString()};
}

// A pending helper removal counts like a reviewed plan, though it comes from the desktop tools and
// not from a ShellFeature.
bool AppModel::hasPendingPlan() const
{
    const AppFeatures &f = m_features;
    return f.clean.hasPendingPlan() || f.apps.hasPendingPlan() || f.analyze.hasPendingPlan() || f.ai.hasPendingPlan()
        || f.desktop.helperRemovalPending();
}

// Callers drop a request without a word when this is true, whereas a running exclusive operation
// leads to refuse() and a message in most of them.
bool AppModel::isFrozen() const
{
    return m_navigation.isQuitting() || hasPendingPlan();
}

// The frozen check comes first, so no conflict is published over a plan awaiting confirmation.
// During an exclusive operation only the hardware and settings sheets are refused: About still
// opens, while Settings leaves the scope as it was and publishes the conflict.
void AppModel::present(ScopeTopic topic)
{
    if (isFrozen())
        return;
    if ((topic == ScopeTopic::hardware || topic == ScopeTopic::settings) && m_operations->exclusive()) {
        refuse();
        return;
    }
    m_navigation.setScope(topic);
}

void AppModel::perform(MoreAction action)
{
    // Handled ahead of the frozen check, so a problem can be reported even while a plan is pending
    // or the program is quitting.
    if (action == MoreAction::reportProblem) {
        m_revealWindow();
        m_features.reportProblem();
        return;
    }
    if (isFrozen())
        return;
    DesktopToolsHooks &desktop = m_features.desktop;
    // Stay Awake can always be switched off; everything else that starts or changes
    // something waits for the running exclusive operation.
    const bool restricted = m_operations->exclusive() && !(action == MoreAction::stayAwake && desktop.awakeActive());
    // With an exclusive operation running and Stay Awake on, restricted is false and the action
    // goes through to switch it off. With Stay Awake off, the same action ends here with the
    // conflict. Settings is not listed because present() refuses it, and the remaining actions
    // carry on.
    if (restricted
        && (action == MoreAction::stayAwake || action == MoreAction::fanAndBattery
            || action == MoreAction::wifiLowLatency)) {
        m_revealWindow();
        refuse();
        return;
    }
    switch (action) {
    case MoreAction::settings:
        present(ScopeTopic::settings);
        break;
    case MoreAction::stayAwake:
        toggleStayAwake();
        break;
    case MoreAction::wipeMode:
        if (m_features.screenCleaning.active())
            m_features.screenCleaning.stop();
        else
            m_features.screenCleaning.start();
        break;
    case MoreAction::fanAndBattery:
        present(ScopeTopic::hardware);
        break;
    case MoreAction::wifiLowLatency:
        // Switching off happens at once, after clearing the old notice; switching on goes only as
        // far as the sheet, where the user decides.
        if (desktop.wifiLowLatency()) {
            desktop.clearWifiNotice();
            desktop.setWiFiLowLatency(false);
        } else {
            present(ScopeTopic::wifi);
        }
        break;
    case MoreAction::diagnostics:
        present(ScopeTopic::diagnostics);
        break;
    case MoreAction::checkForUpdates:
        m_checkForUpdates();
        break;
    case MoreAction::about:
        present(ScopeTopic::about);
        break;
    // Already handled at the top; the case keeps the switch complete over the enumeration.
    case MoreAction::reportProblem:
        break;
    }
}

// Switching off needs no helper, and neither does the screen-only mode. So an active Stay Awake is
// switched off in any mode, an inactive one starts if the mode is screenOnly or the helper is
// installed, and otherwise the hardware sheet opens and nothing is switched.
void AppModel::toggleStayAwake()
{
    DesktopToolsHooks &desktop = m_features.desktop;
    const KeepAwakeMode mode = m_preferences->keepAwakeMode();
    if (desktop.awakeActive() || mode == KeepAwakeMode::screenOnly || desktop.helperInstalled()) {
        desktop.setKeepAwake(!desktop.awakeActive(), mode);
        return;
    }
    // The chosen mode needs the helper, which is not installed yet.
    m_revealWindow();
    present(ScopeTopic::hardware);
}

// Each closure asks the controller when called and keeps no copy of its state, so the rules see
// the current values. m_desktopTools is declared before m_features and so outlives the bare
// pointer they hold.
void AppModel::installDesktopTools()
{
    DesktopToolsController *tools = m_desktopTools.get();
    DesktopToolsHooks &desktop = m_features.desktop;
    desktop.awakeActive = [tools] { return tools->state().awakeActive; };
    desktop.awakePaused = [tools] { return tools->state().awakePaused; };
    desktop.wifiLowLatency = [tools] { return tools->state().wifiLowLatency; };
    desktop.helperInstalled = [tools] { return tools->state().helperInstalled; };
    desktop.helperRemovalPending = [tools] { return tools->state().helperRemovalPending; };
    desktop.busy = [tools] { return tools->busy(); };
    desktop.fanAutomatic = [tools] { return tools->state().fanMode == DesktopFanMode::automatic; };
    desktop.awakeMode = [tools] { return tools->state().awakeMode; };
    desktop.errorMessage = [tools] { return tools->state().errorMessage; };
    desktop.clearErrorMessage = [tools] { tools->clearErrorMessage(); };
    desktop.wifiNotice = [tools] { return tools->state().wifiNotice; };
    desktop.setKeepAwake = [tools](bool on, KeepAwakeMode mode) { tools->setKeepAwake(on, mode); };
    desktop.setWiFiLowLatency = [tools](bool on) { tools->setWiFiLowLatency(on); };
    desktop.clearWifiNotice = [tools] { tools->clearWifiNotice(); };
    desktop.setFan = [tools](bool cool, bool endAfterCooling) {
        tools->setFan(cool ? DesktopFanMode::cool : DesktopFanMode::automatic, endAfterCooling);
    };
    desktop.refresh = [tools] { tools->refresh(); };
    desktop.stopAndRestore = [tools] { return tools->stopAndRestore(); };
    connect(tools, &DesktopToolsController::changed, this, &AppModel::desktopToolsChanged);
    connect(m_preferences.get(), &AppPreferences::keepAwakeModeChanged, this, &AppModel::followKeepAwakeMode);
}

// Does nothing unless Stay Awake is running in a mode other than the preferred one. If the new
// mode needs a helper that is not installed, the preference is put back to the running mode;
// should that announce another change, the first check ends the second pass, because the two modes
// are equal by then.
void AppModel::followKeepAwakeMode()
{
    DesktopToolsHooks &desktop = m_features.desktop;
    const KeepAwakeMode mode = m_preferences->keepAwakeMode();
    if (!desktop.awakeActive() || mode == desktop.awakeMode())
        return;
    if (mode != KeepAwakeMode::screenOnly && !desktop.helperInstalled()) {
        m_preferences->setKeepAwakeMode(desktop.awakeMode());
        return;
    }
    desktop.setKeepAwake(true, mode);
}

// Drops the request silently when frozen, during an exclusive operation or while the tools are
// busy, where perform would publish a conflict for the second of these.
void AppModel::toggleFanCooling()
{
    DesktopToolsHooks &desktop = m_features.desktop;
    if (isFrozen() || m_operations->exclusive() || desktop.busy())
        return;
    if (!desktop.helperInstalled()) {
        m_revealWindow();
        present(ScopeTopic::hardware);
        return;
    }
    // Whether the fan is automatic now serves as the wish for cooling, which makes this a toggle:
    // automatic gives true and starts cooling, cooling gives false and returns to automatic.
    desktop.setFan(desktop.fanAutomatic(), m_preferences->releaseFansWhenCool());
}

// The random id sets each refusal apart from the one before, although the sentence is the same.
void AppModel::refuse()
{
    m_operations->setConflict(AppOperationCoordinator::Conflict {Uuid::random(), conflictMessage});
}

bool AppModel::showsModal() const
{
    for (const ShellFeature *feature : {&m_features.clean, &m_features.apps, &m_features.analyze, &m_features.ai}) {
        if (feature->hasPendingPlan() || feature->showsModal())
            return true;
    }
    return m_navigation.scope().has_value() || m_operations->conflict().has_value();
}

// Clean comes last because its scan rule ignores the page. With Analyze busy on its own page and a
// Clean scan running, Escape cancels the analysis and leaves the scan; were Clean asked first, it
// would take the key.
bool AppModel::escape(EscapeSource source)
{
    // The cases in order; the first that applies uses up the key.
    for (ShellFeature *feature :
        {&m_features.ai, &m_features.apps, &m_features.analyze, &m_features.optimize, &m_features.clean}) {
        if (feature->escape(m_navigation, source))
            return true;
    }
    return false;
}

// False means the key was not used and may travel on to the window, whose own rule is exitCommand.
bool AppModel::handleMonitoredEscape()
{
    return !showsModal() && escape(EscapeSource::keyMonitor);
}

// Checks less than showsModal does: an open issues list or a published conflict does not hold this
// path back, but a pending plan or an open sheet does.
void AppModel::exitCommand()
{
    if (hasPendingPlan() || m_navigation.scope())
        return;
    (void)escape(EscapeSource::exitCommand); // nothing else reacts to an unused Escape
}

} // namespace quarnvel
