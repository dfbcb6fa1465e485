#pragma once

#include "apps/controller/AppsStartupDependencies.h"
#include "apps/startup/AppsStartupEnums.h"
#include "apps/startup/AppsStartupRecovery.h"
#include "foundation/AppOperationKind.h"
#include "foundation/Uuid.h"
#include "foundation/qt/ControllerTask.h"

#include <QFuture>
#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

template <typename T> class QPromise;

namespace quarnvel {

class AppOperationCoordinator;
enum class AppOperationAccess;

// The model of the Startup section: lists startup items, turns one on or off or removes it
// after review, books removed plists for Recover, and rescans after an authorisation.
// Main thread only; at most one task at a time. Every write announces changed().
class AppsStartupController : public QObject {
    Q_OBJECT
public:
    static constexpr const char *interrupted = "The change was interrupted. Refresh to see the current state.";
    static constexpr const char *passwordNotEntered = "Your password wasn't entered, so nothing was changed.";

    // dependencies: none takes the production ones for the two configurations.
    AppsStartupController(AppOperationCoordinator &operations, const AppsConfiguration &configuration,
        const AppsStartupConfiguration &startupConfiguration, std::optional<AppsStartupDependencies> dependencies,
        QObject *parent = nullptr);
    ~AppsStartupController() override;

    // The home the startup folders lie in; the pane writes paths below it from "~".
    [[nodiscard]] const std::string &home() const { return m_home; }
    [[nodiscard]] const std::optional<AppsStartupScanResult> &result() const { return m_result; }
    [[nodiscard]] bool scanning() const { return m_scanning; }
    [[nodiscard]] bool changing() const { return m_changing; }
    [[nodiscard]] const std::string &progress() const { return m_progress; }
    [[nodiscard]] const std::optional<AppsStartupActionResult> &receipt() const { return m_receipt; }
    [[nodiscard]] const std::string &query() const { return m_query; }
    void setQuery(std::string query);
    [[nodiscard]] AppsStartupFilter filter() const { return m_filter; }
    void setFilter(AppsStartupFilter filter);
    [[nodiscard]] const std::optional<AppsStartupPlan> &pendingPlan() const { return m_pendingPlan; }
    void clearPendingPlan();
    [[nodiscard]] bool showingDetails() const { return m_showingDetails; }
    void setShowingDetails(bool showing);
    [[nodiscard]] bool reviewingAuthorization() const { return m_reviewingAuthorization; }
    void setReviewingAuthorization(bool reviewing);
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    void clearErrorMessage();

    // The result filtered by the query and the filter: what the pane lists.
    [[nodiscard]] std::vector<AppsStartupItem> items() const;
    // The same as positions in the result's items, over texts folded once per result.
    [[nodiscard]] std::vector<std::size_t> itemPositions() const;
    [[nodiscard]] bool isBusy() const { return m_scanning || m_changing; }

    // inventory: none fetches a fresh one first.
    void refresh(std::optional<AppsInventoryResult> inventory);
    void loadIfNeeded(std::optional<AppsInventoryResult> inventory);
    void request(const AppsStartupItem &item, AppsStartupAction action);
    void confirm(const AppsStartupPlan &plan);
    void authorize();
    // The desktop's startup settings; what opens them is handed in by the window.
    void openSettings() const;
    void setSettingsOpener(std::function<void()> opener) { m_openSettings = std::move(opener); }
    // Where a removed plist is booked for Recover; none: removals are not booked.
    void setRecovery(std::optional<AppsStartupRecovery> recovery) { m_recovery = std::move(recovery); }
    // Drops the items of applications just moved to the Trash.
    void forget(const std::set<std::string> &appURLs);
    // Cancels the running task (the Stop buttons, Escape); it ends through its own path.
    void cancel();
    // Cancels the running task; the future ends once it has ended.
    [[nodiscard]] QFuture<void> stopAndWait();

signals:
    void changed();

private:
    // A lease for the next operation, or none when the coordinator refuses it.
    [[nodiscard]] std::optional<TaskLease> begin(AppOperationKind kind, AppOperationAccess access);
    // The operation's end: the flags back.
    void finish();
    void fail(const AppsError &error);
    void rescanAfterChange();
    void publish();
    void setResult(AppsStartupScanResult result);

    AppOperationCoordinator &m_operations;
    AppsStartupDependencies m_dependencies;
    std::string m_home;
    std::function<void()> m_openSettings;
    std::optional<AppsStartupRecovery> m_recovery;

    std::optional<AppsStartupScanResult> m_result;
    std::vector<AppsListKeys> m_keys; // of m_result
    bool m_scanning = false;
    bool m_changing = false;
    std::string m_progress;
    std::optional<AppsStartupActionResult> m_receipt;
    std::string m_query;
    AppsStartupFilter m_filter = AppsStartupFilter::all;
    std::optional<AppsStartupPlan> m_pendingPlan;
    bool m_showingDetails = false;
    bool m_reviewingAuthorization = false;
    std::optional<std::string> m_errorMessage;

    std::vector<AppsApplication> m_applications;
    ControllerTask m_task {this};
};

} // namespace quarnvel
