#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsEnums.h"
#include "apps/updates/check/AppsUpdateEnums.h"
#include "apps/updates/check/AppsUpdateOpen.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/check/AppsUpdateScanResult.h"
#include "apps/updates/install/AppsUpdatesDependencies.h"
#include "foundation/Uuid.h"
#include "foundation/qt/ControllerTask.h"
#include "foundation/qt/TaskFeed.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

class AppOperationCoordinator;
class PropertyListStore;

// The model of the Updates pane: checks the inventory for updates, keeps the last result and
// the ignore list, derives the visible rows, and after review updates each chosen item.
// Main thread only; at most one task, a check or an installation. Every write announces changed().
class AppsUpdatesController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ignoredKey = "Quarnvel.Apps.ignoredUpdates";

    // No dependencies: the production wiring for the configuration and environment.
    AppsUpdatesController(AppOperationCoordinator &operations, const AppsConfiguration &configuration,
        const AppsUpdateEnvironment &environment, std::shared_ptr<PropertyListStore> preferences,
        std::optional<AppsUpdatesDependencies> dependencies, QObject *parent = nullptr);
    ~AppsUpdatesController() override;

    [[nodiscard]] const std::optional<AppsUpdateScanResult> &result() const { return m_result; }
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] bool installing() const { return m_installing; }
    [[nodiscard]] const std::string &progress() const { return m_progress; }
    [[nodiscard]] const std::vector<AppsUpdateReceipt> &receipts() const { return m_receipts; }
    [[nodiscard]] const std::set<std::string> &ignored() const { return m_ignored; }
    [[nodiscard]] const std::string &query() const { return m_query; }
    void setQuery(std::string query);
    [[nodiscard]] AppsUpdateFilter filter() const { return m_filter; }
    void setFilter(AppsUpdateFilter filter);
    [[nodiscard]] AppsSort sort() const { return m_sort; }
    [[nodiscard]] bool ascending() const { return m_ascending; }
    [[nodiscard]] bool showingIgnored() const { return m_showingIgnored; }
    void setShowingIgnored(bool showing);
    // The visible rows, pointing into result(): valid until the next change, which derives them again.
    [[nodiscard]] const std::vector<const AppsUpdateEntry *> &entries() const { return m_entries; }
    [[nodiscard]] const std::set<std::string> &duplicatedBundleIDs() const { return m_duplicatedBundleIDs; }
    [[nodiscard]] bool showingDetails() const { return m_showingDetails; }
    void setShowingDetails(bool showing);
    [[nodiscard]] const std::optional<AppsUpdateReview> &pendingReview() const { return m_pendingReview; }
    void clearPendingReview();
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void clearErrorMessage();
    // Whether a check or an installation runs.
    [[nodiscard]] bool hasOperation() const { return m_task.running(); }
    // The environment's opener, which the pane's hand-off entries go through.
    [[nodiscard]] const AppsUpdateOpen &opener() const { return m_open; }

    // Hands the inventory the re-check after an installation took to the owner.
    std::function<void(const AppsInventoryResult &)> onInventory = [](const AppsInventoryResult &) {};

    void refresh(const std::optional<AppsInventoryResult> &inventory);
    void loadIfNeeded(const std::optional<AppsInventoryResult> &inventory);
    void changeSort(AppsSort key);
    void setIgnored(const AppsUpdateEntry &entry, bool ignore);
    // Drops the rows of applications that were removed (standardized bundle paths).
    void forget(const std::set<std::string> &appURLs);
    void request(const std::vector<AppsUpdateEntry> &entries, const std::vector<AppsFormulaUpdate> &formulas);
    void confirm(const AppsUpdateReview &review);
    // Has the administrator route download fresh Debian package lists, then checks again.
    void refreshPackageLists(const std::optional<AppsInventoryResult> &inventory);
    void cancel();
    // Cancels the running task; the future ends once it has released its admission.
    [[nodiscard]] QFuture<void> stopAndWait();

    // Bundle identifier, else the entry's id: one key for every row of the same application.
    [[nodiscard]] static const std::string &ignoreKey(const AppsUpdateEntry &entry);

signals:
    void changed();

private:
    void publish();
    void setResult(std::optional<AppsUpdateScanResult> result);
    void refreshEntries();
    [[nodiscard]] std::vector<const AppsUpdateEntry *> sortedEntries();
    void showProgress(const AppsUpdateProgress &progress);
    void storeIgnored() const;
    // The installation's steps: each item runs off the main thread, the next one after it
    // has landed here, all under one admission that goes back even when the controller is gone.
    template <typename Work, typename Landed> void runStep(Work work, Landed landed);
    void runApplication(std::size_t index);
    void runFormula(std::size_t index);
    void recheck();
    void finishInstallation();

    AppOperationCoordinator &m_operations;
    AppsUpdatesDependencies m_dependencies;
    AppsUpdateOpen m_open;
    std::shared_ptr<PropertyListStore> m_preferences;

    std::optional<AppsUpdateScanResult> m_result;
    bool m_checking = false;
    bool m_installing = false;
    std::string m_progress;
    std::vector<AppsUpdateReceipt> m_receipts;
    std::set<std::string> m_ignored;
    std::string m_query;
    AppsUpdateFilter m_filter = AppsUpdateFilter::all;
    AppsSort m_sort = AppsSort::name;
    bool m_ascending = true;
    bool m_showingIgnored = false;
    std::vector<const AppsUpdateEntry *> m_entries; // rows of m_result, so a keystroke copies no entry
    std::set<std::string> m_duplicatedBundleIDs;
    bool m_showingDetails = false;
    std::optional<AppsUpdateReview> m_pendingReview;
    std::optional<std::string> m_errorMessage;
    // The result's search texts and name keys, made with each result rather than per keystroke.
    std::vector<AppsListKeys> m_listKeys;

    ControllerTask m_task {this};
    std::optional<TaskLease> m_installationLease; // until the installation's first step takes it
    std::optional<AppsUpdateReview> m_installation; // the confirmed review on its way
    TaskFeed<AppsUpdateProgress> m_checkProgress {
        this, [this](const AppsUpdateProgress &progress) { showProgress(progress); }};
};

} // namespace quarnvel
