#pragma once

#include "clean/controller/CleanControllerDependencies.h"
#include "clean/controller/CleanPhase.h"
#include "clean/engine/CleanItem.h"
#include "clean/engine/CleanRemovalPlan.h"
#include "clean/engine/CleanRemovalResult.h"
#include "clean/engine/CleanScanProgress.h"
#include "clean/engine/CleanScanResult.h"
#include "clean/engine/CleanSystemSource.h"
#include "foundation/CacheRemovalMode.h"
#include "foundation/RecoveryEntry.h"
#include "foundation/Uuid.h"
#include "foundation/qt/ControllerTask.h"
#include "foundation/qt/TaskFeed.h"
#include "platform/HomeLayout.h"

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

class AppOperationCoordinator;
class PropertyListStore;

// The Clean page's controller, on the main thread: scan, review, plan, confirm, remove,
// receipts. Every run gets a new generation; a run publishes only while it is current, and
// gives its admission back when it ends, also after the controller is gone.
class CleanController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quarnvel::CleanPhase phase READ phase NOTIFY phaseChanged)
    Q_PROPERTY(std::optional<quarnvel::CleanScanResult> result READ result NOTIFY resultChanged)
    Q_PROPERTY(quarnvel::CleanScanProgress progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(std::set<std::string> selectedIDs READ selectedIDs WRITE setSelectedIDs NOTIFY selectedIDsChanged)
    Q_PROPERTY(std::set<quarnvel::CleanCategory> expandedCategories READ expandedCategories WRITE setExpandedCategories
            NOTIFY expandedCategoriesChanged)
    Q_PROPERTY(std::optional<quarnvel::CleanRemovalPlan> pendingPlan READ pendingPlan WRITE setPendingPlan NOTIFY
            pendingPlanChanged)
    Q_PROPERTY(bool showingIssues READ showingIssues WRITE setShowingIssues NOTIFY showingIssuesChanged)
    Q_PROPERTY(bool showingRemovalDetails READ showingRemovalDetails WRITE setShowingRemovalDetails NOTIFY
            showingRemovalDetailsChanged)
    Q_PROPERTY(
        std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(std::optional<quarnvel::CleanRemovalResult> removalResult READ removalResult NOTIFY removalResultChanged)
    Q_PROPERTY(std::vector<quarnvel::CleanRemovalItemResult> removalProgress READ removalProgress NOTIFY
            removalProgressChanged)
    Q_PROPERTY(std::map<std::string, std::string> runningNames READ runningNames NOTIFY runningNamesChanged)
    Q_PROPERTY(std::set<std::string> excludedPaths READ excludedPaths NOTIFY excludedPathsChanged)
    Q_PROPERTY(std::vector<quarnvel::CleanItem> selectedItems READ selectedItems NOTIFY selectedItemsChanged)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY selectedItemsChanged)
    Q_PROPERTY(bool authorizingSystemData READ authorizingSystemData NOTIFY authorizingSystemDataChanged)
    Q_PROPERTY(std::vector<std::string> projectSearchRoots READ projectSearchRoots NOTIFY projectSearchRootsChanged)

public:
    using RunningNames = CleanControllerDependencies::RunningNames;

    // Reads the never-clean list and the project folders from preferences and the running
    // applications from the dependencies; starts nothing.
    CleanController(std::shared_ptr<PropertyListStore> preferences, AppOperationCoordinator &operations,
        const HomeLayout &layout, CleanControllerDependencies dependencies, QObject *parent = nullptr);
    // Cancels the running operation; it still gives its admission back when it ends.
    ~CleanController() override;

    [[nodiscard]] CleanPhase phase() const { return m_phase; }
    [[nodiscard]] const std::optional<CleanScanResult> &result() const { return m_result; }
    [[nodiscard]] const CleanScanProgress &progress() const { return m_progress; }
    [[nodiscard]] const std::set<std::string> &selectedIDs() const { return m_selectedIDs; }
    void setSelectedIDs(std::set<std::string> ids);
    [[nodiscard]] const std::set<CleanCategory> &expandedCategories() const { return m_expandedCategories; }
    void setExpandedCategories(std::set<CleanCategory> categories);
    [[nodiscard]] const std::optional<CleanRemovalPlan> &pendingPlan() const { return m_pendingPlan; }
    // The review alert clears the plan and the error sentence when it is dismissed.
    void setPendingPlan(std::optional<CleanRemovalPlan> plan);
    [[nodiscard]] bool showingIssues() const { return m_showingIssues; }
    void setShowingIssues(bool showing);
    [[nodiscard]] bool showingRemovalDetails() const { return m_showingRemovalDetails; }
    void setShowingRemovalDetails(bool showing);
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void setErrorMessage(std::optional<std::string> message);
    // Whether the error sentence tells why System Data couldn't be unlocked, not why cleaning failed.
    [[nodiscard]] bool errorFromUnlock() const { return m_errorFromUnlock; }
    [[nodiscard]] const std::optional<CleanRemovalResult> &removalResult() const { return m_removalResult; }
    [[nodiscard]] const std::vector<CleanRemovalItemResult> &removalProgress() const { return m_removalProgress; }
    // The running removal's two steps: its home-folder items first, then the System Data
    // sources, which are deleted.
    struct RemovalSteps {
        std::size_t homeItems = 0;
        std::set<CleanSystemSourceID> systemSources;
    };
    [[nodiscard]] const RemovalSteps &removalSteps() const { return m_removalSteps; }
    [[nodiscard]] const RunningNames &runningNames() const { return m_runningNames; }
    [[nodiscard]] const std::set<std::string> &excludedPaths() const { return m_excludedPaths; }
    [[nodiscard]] const std::vector<CleanItem> &selectedItems() const { return m_selectedItems; }
    [[nodiscard]] std::int64_t selectedBytes() const { return m_selectedBytes; }
    [[nodiscard]] bool authorizingSystemData() const { return m_authorizingSystemData; }
    [[nodiscard]] const std::vector<std::string> &projectSearchRoots() const { return m_projectSearchRoots; }

    // Why an item cannot be selected; only the controller changes them.
    [[nodiscard]] const std::set<std::string> &runningOwnerIDs() const { return m_runningOwnerIDs; }
    [[nodiscard]] const std::set<std::string> &selectableIDs() const { return m_selectableIDs; }
    [[nodiscard]] const std::set<std::string> &excludedItemIDs() const { return m_excludedItemIDs; }

    [[nodiscard]] const std::vector<CleanItem> &items() const;
    // The categories present, in display order.
    [[nodiscard]] std::vector<CleanCategory> categories() const;
    // Largest first; equal sizes by path.
    [[nodiscard]] std::vector<CleanItem> categoryItems(CleanCategory category) const;
    [[nodiscard]] std::set<std::string> recommendedIDs() const;
    [[nodiscard]] std::int64_t selectableDisplayBytes() const;
    [[nodiscard]] std::vector<std::string> busyOwnerNames() const;
    [[nodiscard]] std::string actionTitle() const;
    [[nodiscard]] bool isBusy() const;
    // The cache-removal setting as stored now.
    [[nodiscard]] CacheRemovalMode cacheRemovalMode() const;
    // The scanned home folder, or the account's own before any scan.
    [[nodiscard]] std::string home() const;

    void toggleItems(const std::vector<CleanItem> &items);
    void toggleCategory(CleanCategory category);

    // Starts a scan, restarts a running one, or queues behind one that is winding down.
    void startScan();
    void cancelScan();
    void showResults();
    // The review list's back control.
    void showSummary();

    void authorizeSystemData();
    [[nodiscard]] bool wantsFullDiskAccess() const;
    void openDiskAccessSettings();
    void protectPath(const std::string &path);
    void unprotectPath(const std::string &path);
    void chooseDevelopmentFolders();
    void forgetDevelopmentFolders();

    void requestRemoval();
    void confirmRemoval(const CleanRemovalPlan &plan);
    // The landing's stop control: cancels the running operation.
    void cancelOperation();
    // Cancels the running operation and ends once it has ended.
    [[nodiscard]] QFuture<void> stopAndWait();

    // An application started or quit: its items stop or start being selectable.
    void applicationsChanged();
    // Recover put an entry back: the last cleanup's receipt of it says so.
    void entryPutBack(const RecoveryEntry &entry);

signals:
    void phaseChanged();
    void resultChanged();
    void progressChanged();
    void selectedIDsChanged();
    void expandedCategoriesChanged();
    void pendingPlanChanged();
    void showingIssuesChanged();
    void showingRemovalDetailsChanged();
    void errorMessageChanged();
    void removalResultChanged();
    void removalProgressChanged();
    void runningNamesChanged();
    void excludedPathsChanged();
    void selectedItemsChanged();
    void authorizingSystemDataChanged();
    void projectSearchRootsChanged();

private:
    template <typename T> void publish(T &member, T value, void (CleanController::*changed)());
    void setPhase(CleanPhase phase);
    void setResult(std::optional<CleanScanResult> result);
    void setProgress(CleanScanProgress progress);
    void setRemovalResult(std::optional<CleanRemovalResult> result);
    void setRemovalProgress(std::vector<CleanRemovalItemResult> progress);
    void setRunningNames(RunningNames names);
    void setExcludedPaths(std::set<std::string> paths);
    void setAuthorizingSystemData(bool authorizing);
    void setProjectSearchRoots(std::vector<std::string> roots);

    // Selects all the selectable ones among items, or deselects them when all are selected.
    void toggle(const std::vector<CleanItem> &items);
    void refreshSelectability();
    void refreshSelectedItems();
    // Reads the running applications and drops the selected items that stopped being selectable.
    void refreshRunningApplications();
    void loadProjectFolders();
    [[nodiscard]] bool isProjectFolder(const std::string &path) const;

    void beginScan();
    [[nodiscard]] CleanScanConfiguration makeScanConfiguration() const;
    void finishScan(bool cancelled, CleanPipelineResult<CleanScanResult> outcome);
    void endScanRun(const Uuid &token);
    void finishUnlock(bool cancelled, const OptimizePrivilegePreparation &preparation);
    void setUnlockError(std::string message);
    void addDevelopmentFolders(const std::vector<std::string> &paths);
    void finishRemoval(CleanPipelineResult<CleanRemovalResult> outcome);
    void storeExcludedPaths();

    void showRemovalProgress(std::vector<CleanRemovalItemResult> arrived);

    std::shared_ptr<PropertyListStore> m_preferences;
    AppOperationCoordinator &m_operations;
    HomeLayout m_layout;
    std::string m_home; // canonical
    CleanControllerDependencies m_dependencies;

    CleanPhase m_phase = CleanPhase::idle;
    std::optional<CleanScanResult> m_result;
    CleanScanProgress m_progress;
    std::set<std::string> m_selectedIDs;
    std::set<CleanCategory> m_expandedCategories;
    std::optional<CleanRemovalPlan> m_pendingPlan;
    bool m_showingIssues = false;
    bool m_showingRemovalDetails = false;
    std::optional<std::string> m_errorMessage;
    bool m_errorFromUnlock = false;
    std::optional<CleanRemovalResult> m_removalResult;
    std::vector<CleanRemovalItemResult> m_removalProgress;
    RemovalSteps m_removalSteps;
    RunningNames m_runningNames;
    std::set<std::string> m_excludedPaths;
    std::vector<CleanItem> m_selectedItems;
    std::int64_t m_selectedBytes = 0;
    bool m_authorizingSystemData = false;
    std::vector<std::string> m_projectSearchRoots;

    std::set<std::string> m_runningOwnerIDs;
    std::set<std::string> m_selectableIDs;
    std::set<std::string> m_excludedItemIDs;
    // The newest scan run, until it has given its admission (m_scanLease) back.
    std::optional<Uuid> m_scanLease;
    QFuture<void> m_scanEnded;
    std::optional<Uuid> m_queuedScan;
    // The current operation: a scan run, the System Data unlock or a removal run.
    ControllerTask m_operation {this};
    std::optional<CleanScanConfiguration> m_scanConfiguration;

    TaskFeed<CleanScanProgress> m_progressFeed {
        this, [this](CleanScanProgress progress) { setProgress(std::move(progress)); }};
    TaskFeed<CleanRemovalItemResult, DrainQueue<CleanRemovalItemResult>> m_removalFeed {
        this, [this](std::vector<CleanRemovalItemResult> arrived) { showRemovalProgress(std::move(arrived)); }};
    QTimer m_applicationPoll;
};

} // namespace quarnvel
