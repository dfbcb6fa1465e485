#pragma once

#include "apps/controller/AppsControllerDependencies.h"
#include "apps/controller/AppsSection.h"
#include "apps/controller/AppsUpdatesController.h"
#include "apps/controller/AppsStartupController.h"
#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsAssociatedItem.h"
#include "apps/inventory/AppsRemovalPlan.h"
#include "foundation/PreferenceKeys.h"
#include "foundation/Uuid.h"
#include "foundation/qt/ControllerTask.h"
#include "foundation/qt/TaskFeed.h"

#include <QFuture>
#include <QObject>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarnvel {

class AppOperationCoordinator;

// The model of the Software page: the installed applications, searched and sorted, the
// selection of applications and their related data, and its review, removal and booking.
// Main thread only; at most one task of its own at a time. Every write announces changed().
class AppsController : public QObject {
    Q_OBJECT
public:
    // loadingAppID while a removal plan is prepared; no application has this identifier.
    static constexpr const char *preparing = "preparing";
    static constexpr std::string_view removeAppDataTooKey = preferenceKeys::removeAppDataToo;
    static constexpr std::string_view stayOnAppListKey = preferenceKeys::stayOnAppList;

    AppsController(
        AppOperationCoordinator &operations, AppsControllerDependencies dependencies, QObject *parent = nullptr);
    ~AppsController() override;

    [[nodiscard]] AppsSection section() const { return m_section; }
    void setSection(AppsSection section);
    [[nodiscard]] const std::optional<AppsInventoryResult> &inventory() const { return m_inventory; }
    [[nodiscard]] const std::map<std::string, AppsAssociatedResult> &associations() const { return m_associations; }
    [[nodiscard]] bool scanning() const { return m_scanning; }
    [[nodiscard]] bool removing() const { return m_removing; }
    // The plan being carried out and how many of its entries have their receipts.
    [[nodiscard]] const std::optional<AppsRemovalPlan> &removingPlan() const { return m_removingPlan; }
    [[nodiscard]] std::size_t removalReached() const { return m_removalReached; }
    [[nodiscard]] const std::optional<std::string> &loadingAppID() const { return m_loadingAppID; }
    [[nodiscard]] const std::string &progressPath() const { return m_progressPath; }
    [[nodiscard]] const std::set<std::string> &selectedAppIDs() const { return m_selectedAppIDs; }
    [[nodiscard]] const std::set<std::string> &selectedDataIDs() const { return m_selectedDataIDs; }
    void setSelectedDataIDs(std::set<std::string> ids);
    [[nodiscard]] const std::set<std::string> &openAppRows() const { return m_openAppRows; }
    [[nodiscard]] const std::string &query() const { return m_query; }
    void setQuery(std::string query);
    [[nodiscard]] AppsSort sort() const { return m_sort; }
    [[nodiscard]] bool ascending() const { return m_ascending; }
    [[nodiscard]] const std::optional<AppsRemovalPlan> &pendingPlan() const { return m_pendingPlan; }
    void clearPendingPlan();
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void clearErrorMessage();
    [[nodiscard]] bool showingIssues() const { return m_showingIssues; }
    void setShowingIssues(bool showing);
    [[nodiscard]] bool showingRemovalDetails() const { return m_showingRemovalDetails; }
    void setShowingRemovalDetails(bool showing);
    [[nodiscard]] const std::optional<AppsRemovalResult> &removalResult() const { return m_removalResult; }
    // The plan the shown result came from, read only while there is one.
    [[nodiscard]] const std::optional<AppsRemovalPlan> &resultPlan() const { return m_resultPlan; }
    void clearRemovalResult();
    [[nodiscard]] bool showingSavedList() const { return m_showingSavedList; }
    [[nodiscard]] const std::string &home() const { return m_dependencies.configuration.home; }
    [[nodiscard]] AppsUpdatesController &updates() const { return *m_updates; }
    [[nodiscard]] AppsStartupController &startup() const { return *m_startup; }

    [[nodiscard]] std::vector<AppsApplication> apps() const;
    [[nodiscard]] std::int64_t selectedCount() const;
    [[nodiscard]] std::int64_t selectedBytes() const;
    [[nodiscard]] bool isBusy() const;
    // Busy only with work that changes nothing on disk, which Escape may stop.
    [[nodiscard]] bool isOnlyReading() const;

    void loadIfNeeded();
    void refresh(bool keepingRemovalResult);
    void cancel();
    // Cancels the running task (quitting); the future ends with it.
    [[nodiscard]] QFuture<void> stopAndWait();
    void changeSort(AppsSort key);
    void toggle(const AppsApplication &app);
    void expand(const AppsApplication &app);
    // The related-item tick box: clears the last result and flips the item.
    void toggleItem(const AppsAssociatedItem &item);
    void requestRemoval();
    void confirmRemoval(const AppsRemovalPlan &plan);
    // Recover put back an entry of this feature: a loaded list is scanned again.
    void entryPutBack(const std::string &feature);

signals:
    void changed();

private:
    void publish();
    void scan(bool keepingRemovalResult, bool keepingError);
    // The lease of a review or a removal: a refusal means the list may no longer hold, so it
    // is scanned again with the alert kept; a list the removal left in doubt is scanned again.
    [[nodiscard]] TaskLease rescanningLease(Uuid token);
    void showProgress(AppsScanProgress progress);
    void finishOperation();
    void applyRemoval(const AppsRemovalResult &result);
    // The list the updates controller took after installing: ours unless we scan or remove.
    void adopt(const AppsInventoryResult &inventory);
    void saveToCache(const AppsInventoryResult &inventory) const;
    void addPreselected(const AppsAssociatedResult &result);
    [[nodiscard]] bool preference(std::string_view key) const;

    AppOperationCoordinator &m_operations;
    AppsControllerDependencies m_dependencies;
    std::unique_ptr<AppsUpdatesController> m_updates;

    AppsSection m_section = AppsSection::uninstall;
    std::optional<AppsInventoryResult> m_inventory;
    std::map<std::string, AppsAssociatedResult> m_associations;
    bool m_scanning = false;
    bool m_removing = false;
    std::optional<AppsRemovalPlan> m_removingPlan;
    std::size_t m_removalReached = 0;
    std::optional<std::string> m_loadingAppID;
    std::string m_progressPath;
    std::set<std::string> m_selectedAppIDs;
    std::set<std::string> m_selectedDataIDs;
    std::set<std::string> m_openAppRows;
    std::string m_query;
    AppsSort m_sort = AppsSort::name;
    bool m_ascending = true;
    std::optional<AppsRemovalPlan> m_pendingPlan;
    std::optional<std::string> m_errorMessage;
    bool m_showingIssues = false;
    bool m_showingRemovalDetails = false;
    std::optional<AppsRemovalResult> m_removalResult;
    std::optional<AppsRemovalPlan> m_resultPlan;
    bool m_refused = false; // the last review or removal was refused
    bool m_showingSavedList = false;
    // The inventory's list keys, prepared once per inventory rather than per keystroke.
    mutable std::optional<Uuid> m_listKeysOf;
    mutable std::vector<AppsListKeys> m_listKeys;

    ControllerTask m_task {this};
    TaskFeed<std::size_t> m_removalFeed {this, [this](std::size_t reached) {
        m_removalReached = reached;
        publish();
    }};
    TaskFeed<AppsScanProgress> m_progressFeed {
        this, [this](AppsScanProgress progress) { showProgress(std::move(progress)); }};
    std::unique_ptr<AppsStartupController> m_startup;
};

} // namespace quarnvel
