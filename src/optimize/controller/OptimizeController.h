#pragma once

#include "foundation/Uuid.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/ControllerTask.h"
#include "foundation/qt/TaskFeed.h"
#include "optimize/engine/OptimizeRunning.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarnvel {

enum class OptimizePhase { idle, running, stopping, summary, details };

// The Optimize page's model, on the main thread: at most one run at a time, admitted
// through the operation gate, its progress applied in order while its generation is current.
class OptimizeController : public QObject {
    Q_OBJECT
    Q_PROPERTY(quarnvel::OptimizePhase phase READ phase WRITE setPhase NOTIFY changed)
    Q_PROPERTY(bool administratorRequesting READ administratorRequesting NOTIFY changed)
    Q_PROPERTY(std::optional<quarnvel::TuneUpTask> currentTask READ currentTask NOTIFY changed)
    Q_PROPERTY(std::optional<quarnvel::QuickFixService> currentGlitch READ currentGlitch NOTIFY changed)
    Q_PROPERTY(std::vector<quarnvel::QuickFixOutcome> glitches READ glitches NOTIFY changed)
    Q_PROPERTY(std::vector<quarnvel::OptimizeTaskOutcome> outcomes READ outcomes NOTIFY changed)
    Q_PROPERTY(std::optional<quarnvel::OptimizeRunResult> result READ result NOTIFY changed)
    Q_PROPERTY(quarnvel::OptimizeExecutionMode lastMode READ lastMode NOTIFY changed)

public:
    using EngineFactory = std::function<std::shared_ptr<OptimizeRunning>(OptimizeExecutionMode)>;
    using TaskList = std::function<std::vector<TuneUpTask>()>;

    static constexpr int resetDelayMilliseconds = 120;

    // Without operations the controller keeps a gate of its own. tasks: the list every run
    // hands the engine, by default the full order as far as this system has the tools.
    OptimizeController(AppOperationCoordinator *operations, EngineFactory engineFactory, TaskList tasks = {},
        QObject *parent = nullptr);
    // Cancels a running run and releases its admission.
    ~OptimizeController() override;

    void start(OptimizeExecutionMode mode);
    // Shows the run as stopping and cancels it; the future ends once the run has ended.
    [[nodiscard]] QFuture<void> stopAndWait();
    // Back to idle a moment later, unless a run starts meanwhile.
    void resetToIdle();

    [[nodiscard]] OptimizePhase phase() const { return m_phase; }
    // The results view opens (details) and closes (summary) through this.
    void setPhase(OptimizePhase phase);
    [[nodiscard]] bool administratorRequesting() const { return m_administratorRequesting; }
    [[nodiscard]] std::optional<TuneUpTask> currentTask() const { return m_currentTask; }
    [[nodiscard]] std::optional<QuickFixService> currentGlitch() const { return m_currentGlitch; }
    [[nodiscard]] const std::vector<QuickFixOutcome> &glitches() const { return m_glitches; }
    [[nodiscard]] const std::vector<OptimizeTaskOutcome> &outcomes() const { return m_outcomes; }
    [[nodiscard]] const std::optional<OptimizeRunResult> &result() const { return m_result; }
    [[nodiscard]] OptimizeExecutionMode lastMode() const { return m_lastMode; }
    // The tasks a run started now would be handed.
    [[nodiscard]] std::vector<TuneUpTask> plannedTasks() const { return m_tasks(); }
    // How many tasks the last run was handed.
    [[nodiscard]] std::size_t taskTotal() const { return m_taskTotal; }
    [[nodiscard]] bool hasOperation() const { return m_admission.has_value(); }

    [[nodiscard]] bool isBusy() const
    {
        return m_phase == OptimizePhase::running || m_phase == OptimizePhase::stopping;
    }
    [[nodiscard]] std::int64_t completedCount() const;
    [[nodiscard]] std::int64_t failedCount() const;
    // Tasks that had work, or were still to come, and did not run.
    [[nodiscard]] std::int64_t notRunCount() const;
    [[nodiscard]] std::int64_t glitchRefreshCount() const;
    // A tune-up in which nothing completed or refreshed and something failed: the landing
    // offers to run it again rather than the details.
    [[nodiscard]] bool hasNativeFailure() const;
    [[nodiscard]] QString headline() const;
    [[nodiscard]] QString summary() const;
    // Each kind of outcome with its count, joined by " · "; a kind with none is left out,
    // save completed and nothing to fix when zeroes is set.
    [[nodiscard]] QString outcomeCounts(bool zeroes) const;

signals:
    void changed();

private:
    [[nodiscard]] QString unfinishedTasks() const;
    void apply(const OptimizeProgress &event);
    void finishRun(OptimizeRunResult result);
    void clearRun();

    std::unique_ptr<AppOperationCoordinator> m_ownOperations;
    AppOperationCoordinator *m_operations;
    EngineFactory m_engineFactory;
    TaskList m_tasks;
    std::vector<TuneUpTask> m_runTasks; // the last run's list
    ControllerTask m_run {this};
    std::optional<Uuid> m_admission; // the running run's
    // Every event reaches the main thread in order; none is dropped.
    TaskFeed<OptimizeProgress, DrainQueue<OptimizeProgress>> m_progress {this, [this](auto events) {
        for (const OptimizeProgress &event : events)
            apply(event);
    }};
    Uuid m_resetTicket = Uuid::random(); // a pending reset to idle holds only while this stays

    OptimizePhase m_phase = OptimizePhase::idle;
    bool m_administratorRequesting = false;
    std::optional<TuneUpTask> m_currentTask;
    std::optional<QuickFixService> m_currentGlitch;
    std::vector<QuickFixOutcome> m_glitches;
    std::vector<OptimizeTaskOutcome> m_outcomes;
    std::optional<OptimizeRunResult> m_result;
    OptimizeExecutionMode m_lastMode = OptimizeExecutionMode::assessOnly;
    std::size_t m_taskTotal = 0;
};

} // namespace quarnvel
