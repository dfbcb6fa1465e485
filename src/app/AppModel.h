#pragma once

#include "aitools/controller/AIToolControllerDependencies.h"
#include "app/AppFeatures.h"
#include "clean/controller/CleanControllerDependencies.h"
#include "platform/GlobalHotKeys.h"
#include "status/controller/DiagnosticsController.h"
#include "status/controller/StatusDependencies.h"
#include "ui/AppNavigation.h"

#include <QObject>

#include <functional>
#include <memory>

namespace quarnvel {

class AnalyzeController;
class AppOperationCoordinator;
class FileSearchController;
struct AnalyzePageEnvironment;
class AppOperationJournal;
class AppPreferences;
class AppsController;
class AIToolController;
class CleanController;
class DesktopToolsController;
class DuplicatesController;
class OldFilesController;
class OptimizeController;
class StatusController;
class GlobalShortcutController;
class PropertyListStore;
struct HomeLayout;

// The root of the object graph, built once: the preferences, the one operation gate, the
// feature controllers and the main window's navigation. It runs the Tools, menu and
// shortcut actions and refuses or drops them by one set of rules.
class AppModel : public QObject {
    Q_OBJECT
public:
    // The sentence of every refusal the model publishes itself.
    static constexpr const char *conflictMessage = "Wait for the current task to finish, then try again.";

    // hotKeys: the desktop's global hot keys; none gives shortcuts that never start.
    // ai: the AI Tidy-Up engines; none gives the account's own home.
    // status: what the Status page samples; none gives this machine's.
    // desktopToolsRoot: where the desktop tools find their helper and this machine's files; "" is "/".
    AppModel(const HomeLayout &layout, CleanControllerDependencies clean,
        std::unique_ptr<GlobalHotKeys> hotKeys = nullptr, std::optional<AIToolControllerDependencies> ai = std::nullopt,
        std::optional<StatusDependencies> status = std::nullopt, const std::string &desktopToolsRoot = {},
        QObject *parent = nullptr);
    ~AppModel() override;

    // The application's own preferences domain, shared with the settings object.
    [[nodiscard]] const std::shared_ptr<PropertyListStore> &defaults() const { return m_defaults; }
    [[nodiscard]] AppPreferences &preferences() { return *m_preferences; }
    [[nodiscard]] AppOperationCoordinator &operations() { return *m_operations; }
    [[nodiscard]] AppNavigation &navigation() { return m_navigation; }
    [[nodiscard]] CleanController &clean() { return *m_clean; }
    [[nodiscard]] DuplicatesController &duplicates() { return *m_duplicates; }
    [[nodiscard]] OldFilesController &oldFiles() { return *m_oldFiles; }
    [[nodiscard]] StatusController &status() { return *m_status; }
    [[nodiscard]] AppsController &apps() { return *m_apps; }
    [[nodiscard]] AIToolController &ai() { return *m_ai; }
    [[nodiscard]] OptimizeController &optimize() { return *m_optimize; }
    [[nodiscard]] DesktopToolsController &desktopTools() { return *m_desktopTools; }
    // Built on first use from the dependencies set here, with this model's context and journal.
    void setDiagnostics(DiagnosticsDependencies dependencies) { m_diagnosticsDependencies = std::move(dependencies); }
    [[nodiscard]] DiagnosticsController &diagnostics();
    [[nodiscard]] bool hasDiagnostics() const { return m_diagnostics != nullptr; }
    // The application's facts for a diagnostics report, from the live settings.
    [[nodiscard]] DiagnosticsContext diagnosticsContext() const;
    [[nodiscard]] GlobalShortcutController &shortcuts() { return *m_shortcuts; }
    // The Analyze controller and the file search, once installed; null before.
    [[nodiscard]] AnalyzeController *analyze() { return m_analyze.get(); }
    [[nodiscard]] FileSearchController *fileSearch() { return m_fileSearch.get(); }
    // Builds the Analyze controller on the one coordinator and its share of the shell's rules.
    void installAnalyze(const AnalyzePageEnvironment &environment);
    [[nodiscard]] AppFeatures &features() { return m_features; }

    // A reviewed plan awaits confirmation somewhere; pages, sheets and actions stand still.
    [[nodiscard]] bool hasPendingPlan() const;
    void perform(MoreAction action);
    void present(ScopeTopic topic);
    void toggleFanCooling();

    // The Escape cases; true when one acted and the key is used up. The key monitor's
    // rule leaves every sheet, issues list and notice alone.
    [[nodiscard]] bool handleMonitoredEscape();
    // The window's own rule for the Escapes the key monitor passed on.
    void exitCommand();

    // The update framework's user-initiated check, once one is built in.
    void setCheckForUpdates(std::function<void()> check) { m_checkForUpdates = std::move(check); }
    void setRevealWindow(std::function<void()> reveal) { m_revealWindow = std::move(reveal); }

signals:
    // The desktop tools are about to change; their controller emits it.
    void desktopToolsChanged();

private:
    [[nodiscard]] bool isFrozen() const;
    [[nodiscard]] bool showsModal() const;
    [[nodiscard]] bool escape(EscapeSource source);
    void refuse();
    void toggleStayAwake();
    // A running Stay Awake follows a new keep-awake mode, or the mode goes back.
    void followKeepAwakeMode();
    void installDesktopTools();
    // The Clean page's share of the shell's rules: pending plan, sheets, Escape and quitting.
    void installClean();
    void installApps();
    void installAi();
    void installOptimize();

    std::shared_ptr<PropertyListStore> m_defaults;
    std::unique_ptr<AppPreferences> m_preferences;
    std::shared_ptr<AppOperationJournal> m_journal;
    std::unique_ptr<AppOperationCoordinator> m_operations;
    std::unique_ptr<GlobalShortcutController> m_shortcuts;
    std::unique_ptr<DesktopToolsController> m_desktopTools;
    // Gone before the coordinator, whose runs it may still have under way.
    std::unique_ptr<CleanController> m_clean;
    std::unique_ptr<DuplicatesController> m_duplicates;
    std::unique_ptr<OldFilesController> m_oldFiles;
    std::unique_ptr<StatusController> m_status;
    std::unique_ptr<AppsController> m_apps;
    std::unique_ptr<AIToolController> m_ai;
    std::unique_ptr<OptimizeController> m_optimize;
    std::unique_ptr<FileSearchController> m_fileSearch;
    DiagnosticsDependencies m_diagnosticsDependencies;
    std::unique_ptr<DiagnosticsController> m_diagnostics;
    std::unique_ptr<AnalyzeController> m_analyze;
    AppFeatures m_features;
    AppNavigation m_navigation;
    std::function<void()> m_checkForUpdates = [] {};
    std::function<void()> m_revealWindow = [] {};
};

} // namespace quarnvel
