/*
 * Holds the state a page shows and the calls that move it on. The properties are read-only views
 * of a few fields, and one signal announces them all. Calls from the page check the state and
 * start work in the one task; its outcome comes back through a finish method, while the two feeds
 * bring in scan phases and receipts before the end. Cleanup takes two calls, with a pending plan
 * in between.
 */
#pragma once

#include "aitools/controller/AIToolControllerDependencies.h"
#include "aitools/engine/AIToolPlan.h"
#include "aitools/engine/AIToolScanResult.h"
#include "foundation/Uuid.h"
#include "foundation/qt/ControllerTask.h"
#include "foundation/qt/TaskFeed.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quarnvel {

class AppOperationCoordinator;

// The model of the AI Tidy-Up page: a scan, the user's selection and chat ages, a plan the
// engine issues, its confirmation, the removal and its booking. Main thread only; at most
// one task of its own at a time. Every write announces changed().
class AIToolController : public QObject {
    Q_OBJECT
public:
    // A scan ends in review, failed, or idle when it was cancelled with no earlier result.
    // Preparing goes back to review whatever the outcome, and removing ends in finished or failed.
    enum class Phase { idle, scanning, review, preparing, removing, finished, failed };
    Q_ENUM(Phase)

private:
    Q_PROPERTY(Phase phase READ phase NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString progress READ progressText NOTIFY changed)
    Q_PROPERTY(bool hasResult READ hasResult NOTIFY changed)
    Q_PROPERTY(bool hasPendingPlan READ hasPendingPlan NOTIFY changed)
    Q_PROPERTY(QString errorMessage READ errorText NOTIFY changed)
    Q_PROPERTY(int receiptCount READ receiptCount NOTIFY changed)
    Q_PROPERTY(bool selectionIsCurrent READ selectionIsCurrent NOTIFY changed)

public:
    // Set as the progress text when a scan starts; a first report with this same text publishes
    // nothing.
    static constexpr const char *lookingThrough = "Looking through AI tools";

    AIToolController(
        AppOperationCoordinator &operations, AIToolControllerDependencies dependencies, QObject *parent = nullptr);
    ~AIToolController() override;

    [[nodiscard]] Phase phase() const { return m_phase; }
    // The accessors that return references show live state, which later calls replace or empty;
    // copy what must outlast the next change.
    [[nodiscard]] const std::optional<AIToolScanResult> &result() const { return m_result; }
    [[nodiscard]] const std::set<std::string> &selectedIDs() const { return m_selectedIDs; }
    [[nodiscard]] const std::vector<AIToolReceipt> &receipts() const { return m_receipts; }
    [[nodiscard]] const std::string &progress() const { return m_progress; }
    [[nodiscard]] const std::optional<AIToolPlan> &pendingPlan() const { return m_pendingPlan; }
    [[nodiscard]] const std::optional<std::string> &errorMessage() const { return m_errorMessage; }
    [[nodiscard]] const std::map<AIToolID, int> &keepDays() const { return m_keepDays; }

    [[nodiscard]] bool isBusy() const;
    // The shown result was scanned with the chat ages now set.
    [[nodiscard]] bool selectionIsCurrent() const;
    [[nodiscard]] static bool selectable(const AIToolItem &item);
    // Copies, in scan order; empty when the result is missing or was scanned with other ages.
    [[nodiscard]] std::vector<AIToolItem> selectedItems() const;
    // Negative sizes are skipped; the sum saturates.
    [[nodiscard]] std::int64_t selectedBytes() const;

    void setRetention(std::optional<int> days, AIToolID tool);
    void setAllRetention(std::optional<int> days);
    void toggle(const AIToolItem &item);
    void scan();
    // Only asks for a plan. Nothing is removed until confirmCleanup() receives a plan with the
    // pending ID.
    void requestCleanup();
    void discardPlan();
    void confirmCleanup(const AIToolPlan &plan);
    void cancel();
    // Cancels the running task (quitting); the future ends when it has ended, its records written.
    [[nodiscard]] QFuture<void> stopAndWait();

signals:
    // Does not say what changed, so a listener rereads whatever it shows.
    void changed();

private:
    [[nodiscard]] QString progressText() const { return QString::fromStdString(m_progress); }
    [[nodiscard]] bool hasResult() const { return m_result.has_value(); }
    [[nodiscard]] bool hasPendingPlan() const { return m_pendingPlan.has_value(); }
    [[nodiscard]] QString errorText() const { return QString::fromStdString(m_errorMessage.value_or("")); }
    [[nodiscard]] int receiptCount() const { return static_cast<int>(m_receipts.size()); }

    void publish();
    // Changes the map alone; saving, clearing the selection and publishing are left to the caller.
    void changeRetention(std::optional<int> days, AIToolID tool);
    void showProgress(const AIToolProgress &value);
    void showReceipts(std::vector<AIToolReceipt> receipts);
    void finishScan(AIToolResult<AIToolScanResult> outcome, bool stopped);
    void finishPlan(AIToolResult<AIToolPlan> outcome, bool stopped);
    void finishRemoval(AIToolResult<AIToolRunResult> outcome);

    // Held by reference and used by the task leases, so it must outlive the controller.
    AppOperationCoordinator &m_operations;
    AIToolControllerDependencies m_dependencies;

    Phase m_phase = Phase::idle;
    // Survives a new scan until that one succeeds; dropped after a removal that may have changed
    // the disk.
    std::optional<AIToolScanResult> m_result;
    // May hold IDs that no longer match an item; selectedItems() and selectedBytes() filter them.
    std::set<std::string> m_selectedIDs;
    std::vector<AIToolReceipt> m_receipts;
    std::string m_progress;
    // Filled by finishPlan() and emptied by confirmCleanup() or discardPlan().
    std::optional<AIToolPlan> m_pendingPlan;
    std::optional<std::string> m_errorMessage;
    // A tool without an entry has no age set.
    std::map<AIToolID, int> m_keepDays;

    // The task and feeds stand after the state their callbacks use through this. Members are
    // destroyed in reverse order, so they go while that state still exists; keep them last.
    ControllerTask m_task {this};
    TaskFeed<AIToolProgress> m_progressFeed {this, [this](const AIToolProgress &value) { showProgress(value); }};
    // Receipts arrive as a vector because each one must be listed, whereas for progress a single
    // value at a time is enough.
    TaskFeed<AIToolReceipt, DrainQueue<AIToolReceipt>> m_receiptFeed {
        this, [this](std::vector<AIToolReceipt> receipts) { showReceipts(std::move(receipts)); }};
};

} // namespace quarnvel
