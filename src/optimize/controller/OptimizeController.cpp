/*
 * Admits one maintenance run at a time, sends it to a background task and turns its reports into
 * the state and sentences a view reads. While the run lasts, progress events arrive on the main
 * thread and build the outcome lists; at the end the engine's own result replaces them, or a
 * failure is put together from what arrived. One closing step then fills in unreached tasks, frees
 * the operation gate and signals. Headline and summary are computed on demand from phase, mode,
 * result and outcomes, so a change to one of these needs no text update beside it.
 */
#include "optimize/controller/OptimizeController.h"

#include "foundation/Plural.h"
#include "optimize/controller/OptimizeTitles.h"

#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <expected>

namespace quarnvel {

namespace {

// Drops every entry of the same id, keeping the others in order, and appends the new one.
template <typename T> void replaceLast(std::vector<T> &list, T entry)
{
    // The predicate reads entry by reference, so the erase has to be done before entry is moved
    // into the list.
    std::erase_if(list, [&entry](const T &old) { return old.id == entry.id; });
    list.push_back(std::move(entry));
}

template <typename List> std::int64_t countOf(const List &list, auto status)
{
    return std::ranges::count_if(list, [status](const auto &entry) { return entry.status == status; });
}

constexpr std::string_view failedBeforeTask = "Maintenance failed before this task ran.";
constexpr std::string_view unknownFailure = "An unexpected error ended the run.";

} // namespace

// m_ownOperations is declared before m_operations in the class, so it is already built when
// m_operations takes its pointer. A gate passed in is not owned and has to outlive the controller,
// whose destructor may still call end on it.
OptimizeController::OptimizeController(
    AppOperationCoordinator *operations, EngineFactory engineFactory, TaskList tasks, QObject *parent)
    : QObject(parent)
    , m_ownOperations(operations ? nullptr : std::make_unique<AppOperationCoordinator>())
    , m_operations(operations ? operations : m_ownOperations.get())
    , m_engineFactory(std::move(engineFactory))
    , m_tasks(tasks ? std::move(tasks) : TaskList([] { return executionOrderOnThisMac(); }))
{
}

OptimizeController::~OptimizeController()
{
    // finishRun empties m_admission, so one still held here belongs to a run that did not get to
    // its end; without the release a shared gate would stay taken after the controller is gone.
    m_run.abandon();
    if (m_admission)
        m_operations->end(*m_admission);
}

void OptimizeController::setPhase(OptimizePhase phase)
{
    // Writing the current phase back emits nothing, so a view that sets the phase from its
    // changed() handler does not loop.
    if (m_phase == phase)
        return;
    m_phase = phase;
    emit changed();
}

// Emits nothing and leaves the phase alone: both callers set the phase next and emit once, so no
// view sees emptied lists under the old phase.
void OptimizeController::clearRun()
{
    m_result.reset();
    m_outcomes.clear();
    m_glitches.clear();
    m_currentTask.reset();
    m_currentGlitch.reset();
    m_administratorRequesting = false;
}

void OptimizeController::start(OptimizeExecutionMode mode)
{
    if (isBusy())
        return;
    const auto admission = m_operations->begin(AppOperationKind::optimize, AppOperationAccess::exclusive);
    if (!admission)
        return; // the gate publishes the conflict
    m_lastMode = mode;
    // The list is fetched once per run: the engine gets a copy of it, and finishRun looks for
    // missing outcomes in the same list even if a later m_tasks() call would answer differently.
    m_runTasks = m_tasks();
    m_taskTotal = m_runTasks.size();
    clearRun();
    m_phase = OptimizePhase::running;
    emit changed();

    // A run can start and end within the 120 ms of a pending reset. isBusy() is false again by
    // then, and the changed ticket alone keeps that reset from wiping the new summary.
    m_resetTicket = Uuid::random();
    m_admission = *admission;
    std::shared_ptr<OptimizeRunning> engine = m_engineFactory(mode);
    // An engine that breaks off still ends the run here: the gate is released and the page
    // shows what arrived, as a failure with its reason (nobody stopped it).
    using Ending = std::expected<OptimizeRunResult, std::string>;
    // The work captures copies and no pointer to the controller: it shares ownership of the engine
    // and reports through the feed's mailbox, so it touches no member that belongs to the main
    // thread.
    m_run.start({.priority = TaskPriority::utility},
        [engine, tasks = m_runTasks, progress = OptimizeProgressHandler(m_progress.open())](
            std::stop_token stop) -> Ending {
            try {
                return engine->run(tasks, progress, stop);
            } catch (const std::exception &error) {
                return std::unexpected(std::string(error.what()));
            } catch (...) {
                return std::unexpected(std::string(unknownFailure));
            }
        },
        [this](Ending ending) {
            // Closing first shows the events still waiting while the phase is busy. After
            // finishRun, apply() would drop them, and a failure result built on the next line
            // would lack their outcomes.
            m_progress.close();
            finishRun(ending ? std::move(*ending) : OptimizeRunResult {m_outcomes, false, m_glitches, ending.error()});
        });
}

void OptimizeController::apply(const OptimizeProgress &event)
{
    if (!isBusy())
        return;
    std::visit(
        [this]<typename Event>(const Event &e) {
            // Each start event clears the other kind, and a password request clears both, so at
            // most one current item is set. Finish events leave it in place, so the text does not
            // fall back to the preparing line between two tasks.
            if constexpr (std::is_same_v<Event, OptimizeProgress::GlitchStarted>) {
                m_currentGlitch = e.service;
                m_currentTask.reset();
            } else if constexpr (std::is_same_v<Event, OptimizeProgress::GlitchFinished>) {
                replaceLast(m_glitches, e.outcome);
            } else if constexpr (std::is_same_v<Event, OptimizeProgress::TaskStarted>) {
                m_currentTask = e.task;
                m_currentGlitch.reset();
            } else if constexpr (std::is_same_v<Event, OptimizeProgress::TaskFinished>) {
                replaceLast(m_outcomes, e.outcome);
            } else if constexpr (std::is_same_v<Event, OptimizeProgress::AdministratorRequesting>) {
                m_administratorRequesting = true;
                m_currentTask.reset();
                m_currentGlitch.reset();
            } else {
                // Event types not named above land here, so a new one in the variant would end the
                // password wait too unless it gets a branch.
                m_administratorRequesting = false;
            }
        },
        event.event);
    emit changed();
}

void OptimizeController::finishRun(OptimizeRunResult result)
{
    const Uuid admission = m_admission.value_or(Uuid {});
    if (result.cancelled || result.failure) {
        // A run that ended early lists what it never reached.
        for (const TuneUpTask task : m_runTasks) {
            // With tasks A, B and C and an outcome for A alone, B and C are appended as not run,
            // in list order.
            if (std::ranges::none_of(result.outcomes, [task](const auto &outcome) { return outcome.id == task; }))
                result.outcomes.push_back({task, OptimizeTaskStatus::notRun,
                    std::string(result.failure ? failedBeforeTask : OptimizeReason::stoppedBeforeTask), 0});
        }
    }
    // Copied before the move below: the completed and failed counts ask m_result once it is set,
    // the others count these lists, and both must describe the same run.
    m_outcomes = result.outcomes;
    m_glitches = result.glitches;
    m_result = std::move(result);
    m_currentTask.reset();
    m_currentGlitch.reset();
    m_administratorRequesting = false;
    m_phase = OptimizePhase::summary;
    m_admission.reset();
    // The gate opens before changed() goes out, so a listener that starts the next run from that
    // signal is not refused on account of this one.
    m_operations->end(admission);
    emit changed();
}

QFuture<void> OptimizeController::stopAndWait()
{
    // The view shows the stop before the task is told of it; finishRun later moves on to the
    // summary. Without a run the phase stays as it is.
    if (m_run.running() && isBusy())
        setPhase(OptimizePhase::stopping);
    return m_run.stopAndWait();
}

void OptimizeController::resetToIdle()
{
    if (isBusy())
        return;
    const Uuid ticket = Uuid::random();
    // Each call replaces the ticket, so the last of several resets counts: with calls at 0 and 100
    // ms, the timer at 120 ms finds a foreign ticket and the one at 220 ms resets.
    m_resetTicket = ticket;
    QTimer::singleShot(resetDelayMilliseconds, this, [this, ticket] {
        if (ticket != m_resetTicket || isBusy())
            return;
        clearRun();
        m_phase = OptimizePhase::idle;
        emit changed();
    });
}

std::int64_t OptimizeController::completedCount() const
{
    return m_result ? m_result->completedCount() : countOf(m_outcomes, OptimizeTaskStatus::completed);
}

std::int64_t OptimizeController::failedCount() const
{
    return m_result ? m_result->failedCount() : countOf(m_outcomes, OptimizeTaskStatus::failed);
}

std::int64_t OptimizeController::notRunCount() const
{
    return countOf(m_outcomes, OptimizeTaskStatus::notRun);
}

std::int64_t OptimizeController::glitchRefreshCount() const
{
    return countOf(m_glitches, QuickFixStatus::refreshed);
}

// Only a run in which nothing got anywhere: every task failed and no service was refreshed.
// A failure beside tasks that found nothing to fix is counted, not called a failed run.
bool OptimizeController::hasNativeFailure() const
{
    // Three failures among three outcomes make a failed run; two failures and one skipped do not,
    // as 2 is not 3. The test for more than zero failures keeps out an empty list, where 0 would
    // equal 0.
    return m_lastMode == OptimizeExecutionMode::executeUserScope && m_result && completedCount() == 0
        && glitchRefreshCount() == 0 && failedCount() > 0
        && failedCount() == static_cast<std::int64_t>(m_outcomes.size());
}

QString OptimizeController::headline() const
{
    const bool tuneUp = m_lastMode == OptimizeExecutionMode::executeUserScope;
    if (m_phase == OptimizePhase::stopping)
        return tr("Stopping maintenance");
    if (m_phase == OptimizePhase::running)
        return tuneUp ? tr("Tuning up") : tr("Checking maintenance");
    if (m_result && m_result->failure)
        return tr("Couldn't finish");
    if (m_result && m_result->cancelled)
        return tr("Maintenance stopped");
    if (!tuneUp)
        return tr("Checked your computer");
    if (hasNativeFailure())
        return tr("Couldn't finish");
    // Work that failed or was there and did not run is no finished tune-up.
    const std::int64_t failed = failedCount();
    const std::int64_t notRun = notRunCount();
    // With 2 failed and 1 not run, the second part is the bare number, since the first has already
    // named the tasks; standing alone it names them itself.
    QStringList counts;
    if (failed > 0)
        counts << QString::fromStdString(plural(failed, "task")) + tr(" failed");
    if (notRun > 0)
        counts << (failed > 0 ? QString::number(notRun) : QString::fromStdString(plural(notRun, "task")))
                + tr(" couldn't run");
    return counts.isEmpty() ? tr("Tune-up finished") : counts.join(QStringLiteral(" \u00b7 "));
}

QString OptimizeController::summary() const
{
    if (m_phase == OptimizePhase::stopping) {
        if (m_administratorRequesting)
            return tr("Waiting for the password prompt to close. Later tasks are cancelled.");
        if (!m_currentTask && !m_currentGlitch)
            return tr("Later tasks are cancelled.");
        return tr("Finishing the current task. Later tasks are cancelled.");
    }
    // Asked before the phase, because the password event has emptied the current task and service
    // and the running branch would claim to be preparing.
    if (m_administratorRequesting)
        return tr("Waiting for your password\u2026");
    if (m_phase == OptimizePhase::running) {
        if (m_currentGlitch)
            return (m_lastMode == OptimizeExecutionMode::assessOnly ? tr("Checking ") : tr("Refreshing "))
                + QString::fromUtf8(title(*m_currentGlitch));
        if (m_currentTask)
            return shownTitle(*m_currentTask);
        return tr("Preparing maintenance");
    }
    if (m_result && m_result->failure)
        return tr("Maintenance failed: ") + QString::fromStdString(*m_result->failure);
    if (m_lastMode == OptimizeExecutionMode::assessOnly)
        return tr("Check complete \u2014 nothing was changed");
    if (hasNativeFailure())
        return m_outcomes.size() == 1 ? tr("The task didn't finish.")
                                      : tr("None of the %1 tasks finished.").arg(m_outcomes.size());
    // After a stop, finishRun has listed every unreached task as not run, so the text gives counts
    // instead of naming them all.
    const bool stopped = m_result && m_result->cancelled;
    if (!stopped && (failedCount() > 0 || notRunCount() > 0))
        return unfinishedTasks();
    // Each kind of outcome as it is, so a failure or a finding beside the rest reads as one.
    if (failedCount() > 0 || countOf(m_outcomes, OptimizeTaskStatus::found) > 0 || notRunCount() > 0)
        return outcomeCounts(false);
    // The "View details" button stands right below the line, and the results page shows the
    // line under its own title: the line does not point to them again.
    if (completedCount() == 0)
        return {};
    return QString::fromStdString(plural(completedCount(), "task")) + tr(" completed");
}

// The headline says how many; this names them, and says why the others did not run.
QString OptimizeController::unfinishedTasks() const
{
    // Builds for example "Failed: A; B. Didn't run: C." followed by the reasons of the tasks that
    // did not run. A reason several tasks share appears once.
    QStringList sentences;
    QStringList reasons;
    for (const auto &[status, lead] : {std::pair {OptimizeTaskStatus::failed, tr("Failed: ")},
             std::pair {OptimizeTaskStatus::notRun, tr("Didn't run: ")}}) {
        QStringList titles;
        for (const OptimizeTaskOutcome &outcome : m_outcomes) {
            if (outcome.status != status)
                continue;
            titles << shownTitle(outcome.id);
            const QString reason = QString::fromStdString(outcome.reason.value_or(""));
            if (status == OptimizeTaskStatus::notRun && !reason.isEmpty() && !reasons.contains(reason))
                reasons << reason;
        }
        if (!titles.isEmpty())
            sentences << lead + titles.join(QStringLiteral("; ")) + QLatin1Char('.');
    }
    return (sentences + reasons).join(QLatin1Char(' '));
}

QString OptimizeController::outcomeCounts(bool zeroes) const
{
    QStringList counts;
    // With zeroes set and no outcomes at all, the line still reads "0 completed · 0 with nothing
    // to fix"; the other kinds need a count above zero.
    const auto add = [&counts](std::int64_t count, const QString &text, bool shownAtZero) {
        if (count > 0 || shownAtZero)
            counts << text.arg(count);
    };
    add(completedCount(), tr("%1 completed"), zeroes);
    add(failedCount(), tr("%1 failed"), false);
    add(notRunCount(), tr("%1 didn't run"), false);
    add(countOf(m_outcomes, OptimizeTaskStatus::found), tr("%1 found something to check"), false);
    add(countOf(m_outcomes, OptimizeTaskStatus::skipped), tr("%1 with nothing to fix"), zeroes);
    return counts.join(QStringLiteral(" \u00b7 "));
}

} // namespace quarnvel
