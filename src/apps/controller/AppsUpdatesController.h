#pragma once

#include "apps/inventory/AppsApplication.h"
#include "apps/inventory/AppsEnums.h"
#include "apps/updates/check/AppsUpdateEnums.h"
#include "apps/updates/check/AppsUpdateOpen.h"
#include "apps/updates/check/AppsUpdatePlan.h"
#include "apps/updates/check/AppsUpdateScanResult.h"
#include "apps/updates/install/AppsUpdatesDependencies.h"
#include "foundation/LatestValue.h"
#include "foundation/Uuid.h"

#include <QFuture>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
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
    [[nodiscard]] bool hasOperation() const { return m_operation.has_value(); }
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
    void cancel();
    // Cancels the running task; the future ends once it has released its admission.
    [[nodiscard]] QFuture<void> stopAndWait();

    // Bundle identifier, else the entry's id: one key for every row of the same application.
    [[nodiscard]] static const std::string &ignoreKey(const AppsUpdateEntry &entry);

signals:
    void changed();

private:
    struct Installation;

    void publish();
    void setResult(std::optional<AppsUpdateScanResult> result);
    void refreshEntries();
    [[nodiscard]] std::vector<const AppsUpdateEntry *> sortedEntries();
    void drainProgress();
    void storeIgnored() const;
    static void runApplication(const std::shared_ptr<Installation> &installation, std::size_t index);
    static void runFormula(const std::shared_ptr<Installation> &installation, std::size_t index);
    static void recheck(const std::shared_ptr<Installation> &installation);
    static void finishInstallation(const std::shared_ptr<Installation> &installation);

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

    std::optional<std::stop_source> m_operation;
    QFuture<void> m_operationDone;
    std::shared_ptr<LatestValue<AppsUpdateProgress>> m_checkProgress;
    QTimer m_progressTimer;
};

} // namespace quarnvel
