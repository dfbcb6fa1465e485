/*
 * Drives the maintenance controller through whole runs with scripted engines, so a test can hold a
 * run open, let it finish, stop it or break it off. Tests call start() and then spin the event
 * loop until the wanted phase shows, because the engine works in the background and its events
 * arrive later. What the page would show is then read from the controller, and whether the gate is
 * free from the coordinator. The last three tests need no run: they check titles, notes and the
 * progress line directly.
 */
#include "optimize/controller/OptimizeController.h"

#include "optimize/controller/OptimizeLandingDetail.h"
#include "optimize/controller/OptimizeTaskNotes.h"
#include "optimize/controller/OptimizeTitles.h"
#include "support/qt/SettleBackground.h"

#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <latch>

// GoogleTest finds PrintTo through the argument's namespace, so it has to stand outside quarnvel,
// where QString is declared. It makes a failed comparison print readable text.
inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace quarnvel {
namespace {

using Status = OptimizeTaskStatus;
using Mode = OptimizeExecutionMode;

// Keeps the event loop turning while it waits, so that work queued for this thread can arrive; a
// plain sleep would block it. Gives up after 20 seconds and returns false, which is why callers
// wrap it in ASSERT_TRUE.
bool waitUntil(const std::function<bool()> &ready)
{
    return QTest::qWaitFor(ready, 20'000);
}

// An engine that sends the scripted events, then waits until released or stopped, then
// answers the scripted result (marked cancelled when it was stopped).
class ScriptedEngine final : public OptimizeRunning {
public:
    // The script is read without the lock, so events and answer must be set before start().
    std::vector<OptimizeProgress> events;
    OptimizeRunResult answer;
    // Atomic, like sawStop, because run() writes it in the background while the test thread may
    // read it.
    std::atomic<int> runs = 0;
    std::atomic<bool> sawStop = false;

    OptimizeRunResult run(
        const std::vector<TuneUpTask> &, const OptimizeProgressHandler &progress, std::stop_token stop) override
    {
        ++runs;
        for (const auto &event : events)
            progress(event);
        std::unique_lock lock(m_mutex);
        // Returns when the engine is released or a stop is requested, and at once if either came
        // earlier. The stop token wakes the wait by itself, so no notify is needed for a stop.
        m_released.wait(lock, stop, [this] { return m_open; });
        OptimizeRunResult result = answer;
        // Asked after the wait, whatever ended it: a run that was both released and stopped still
        // answers as cancelled.
        if (stop.stop_requested()) {
            sawStop = true;
            result.cancelled = true;
        }
        return result;
    }
    // A release lasts, since nothing sets m_open back to false. It may therefore come before
    // run(), which then answers without waiting; to hold another run open, a test needs a new
    // engine.
    void release()
    {
        std::lock_guard guard(m_mutex);
        m_open = true;
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    // The _any variant is needed because std::condition_variable has no wait that takes a stop
    // token.
    std::condition_variable_any m_released;
    bool m_open = false;
};

// Members are destroyed in reverse order, so the controller goes first, while the coordinator it
// points to and the engine and tasks its callbacks read still exist. The callbacks look at engine
// and tasks when called, so a test can replace either between runs.
struct Fixture {
    AppOperationCoordinator operations;
    std::shared_ptr<ScriptedEngine> engine = std::make_shared<ScriptedEngine>();
    int factoryCalls = 0;
    std::vector<TuneUpTask> tasks {TuneUpTask::eraseDownloadLog}; // what each run is given
    std::unique_ptr<OptimizeController> controller = std::make_unique<OptimizeController>(
        &operations,
        [this](Mode) {
            ++factoryCalls;
            return engine;
        },
        [this] { return tasks; });

    // Runs before any member is destroyed. A run still waiting in the current engine is let go
    // first; otherwise settling the background work could wait on a run that nobody releases.
    ~Fixture()
    {
        engine->release();
        test::settleBackground();
    }
    // Takes a run all the way to its summary. The engine is new, already released and sends no
    // events, so what the controller shows afterwards comes from the answer alone. A failed ASSERT
    // here leaves only this helper, and the calling test goes on.
    void finishRun(Mode mode, OptimizeRunResult answer)
    {
        engine = std::make_shared<ScriptedEngine>();
        engine->answer = std::move(answer);
        engine->release();
        controller->start(mode);
        ASSERT_TRUE(waitUntil([this] { return controller->phase() == OptimizePhase::summary; }));
    }
};

// Sets the last field to 0; an outcome that needs another value there is written out by hand, as
// in the throwing engine's test.
OptimizeTaskOutcome taskOutcome(TuneUpTask task, Status status, std::optional<std::string> reason = std::nullopt)
{
    return {task, status, std::move(reason), 0};
}

TEST(OptimizeController, AdmissionAndBusyRulesLeaveTheStateAlone)
{
    Fixture f;
    const auto clean = f.operations.begin(AppOperationKind::cleanScan, AppOperationAccess::exclusive);
    ASSERT_TRUE(clean);
    // With the gate held by another operation, start() is refused before it touches anything: the
    // phase and last mode stay, no engine is made, and only the conflict message tells the user
    // why.
    f.controller->start(Mode::executeUserScope);
    EXPECT_EQ(f.controller->phase(), OptimizePhase::idle);
    EXPECT_EQ(f.controller->lastMode(), Mode::assessOnly);
    EXPECT_EQ(f.factoryCalls, 0);
    ASSERT_TRUE(f.operations.conflict());
    EXPECT_EQ(f.operations.conflict()->message, "Wait for the Clean scan to finish, then try again.");
    f.operations.end(*clean);

    f.controller->start(Mode::executeUserScope);
    EXPECT_EQ(f.controller->phase(), OptimizePhase::running);
    // Cleared so that the check below can tell whether the second start() raised a conflict of its
    // own.
    f.operations.setConflict(std::nullopt);
    // A start during the controller's own run is ignored without a message. The factory count
    // stays at 1 and the mode remains that of the run in progress.
    f.controller->start(Mode::assessOnly);
    EXPECT_EQ(f.factoryCalls, 1);
    EXPECT_EQ(f.controller->lastMode(), Mode::executeUserScope);
    EXPECT_FALSE(f.operations.conflict());
    f.engine->release();
    ASSERT_TRUE(waitUntil([&] { return f.controller->phase() == OptimizePhase::summary; }));
    EXPECT_FALSE(f.operations.exclusive());
}

TEST(OptimizeController, EveryEventArrivesInOrderAndTheLaterOutcomeWins)
{
    Fixture f;
    const auto failed = taskOutcome(TuneUpTask::eraseDownloadLog, Status::failed, "first try");
    const auto completed = taskOutcome(TuneUpTask::eraseDownloadLog, Status::completed);
    const auto other = taskOutcome(TuneUpTask::trimNotifications, Status::skipped, "Nothing to fix");
    // The same task finishes twice, first failed and then completed, with another task's outcome
    // in between. The glitch pair and the task pair also check that an item which finished is no
    // longer shown as current.
    f.engine->events = {{OptimizeProgress::GlitchStarted {QuickFixService::spotlight}},
        {OptimizeProgress::GlitchFinished {{QuickFixService::spotlight, QuickFixStatus::refreshed, "", 1, 0}}},
        {OptimizeProgress::TaskStarted {TuneUpTask::eraseDownloadLog}}, {OptimizeProgress::TaskFinished {failed}},
        {OptimizeProgress::TaskFinished {other}}, {OptimizeProgress::TaskFinished {completed}},
        {OptimizeProgress::AdministratorRequesting {}}};
    f.engine->answer = {{other, completed}, false, {}};
    f.controller->start(Mode::executeUserScope);
    // The password request is the last scripted event, so once it shows, the earlier ones have
    // arrived too. The engine is still held, so the checks that follow see the state in the middle
    // of a run.
    ASSERT_TRUE(waitUntil([&] { return f.controller->administratorRequesting(); }));
    // The later outcome does not take the earlier one's place: the failed entry goes and the
    // completed one is added at the end, after the other task.
    EXPECT_EQ(f.controller->outcomes(), (std::vector {other, completed}));
    EXPECT_EQ(f.controller->glitches().size(), 1U);
    EXPECT_FALSE(f.controller->currentTask());
    EXPECT_EQ(f.controller->summary(), "Waiting for your password\u2026");
    f.engine->release();
    ASSERT_TRUE(waitUntil([&] { return f.controller->phase() == OptimizePhase::summary; }));
    EXPECT_FALSE(f.controller->administratorRequesting());
    EXPECT_EQ(f.controller->headline(), "Tune-up finished");
    // The skipped task is left out of the count, so two outcomes give "1 task completed".
    EXPECT_EQ(f.controller->summary(), "1 task completed");
}

// The task the stop came before, and every task after it, is listed as not run, not left out.
TEST(OptimizeController, StoppingWhileThePasswordPromptIsUp)
{
    const std::string stoppedBefore = "Stopped before this task ran.";
    const auto done = taskOutcome(TuneUpTask::trimNotifications, Status::completed);
    struct Case {
        const char *name;
        std::vector<TuneUpTask> tasks;
        std::vector<OptimizeProgress> events;
        std::vector<OptimizeTaskOutcome> arrived; // what the engine answers
        // What the controller must show: the outcomes that arrived, then a not-run entry for each
        // given task without one, in the order the tasks were given. In the second case one of
        // four tasks had finished, which leaves three, including the one that had started.
        std::vector<OptimizeTaskOutcome> listed;
        QString summary;
    } cases[] = {
        {"the only task", {TuneUpTask::eraseDownloadLog},
            {{OptimizeProgress::TaskStarted {TuneUpTask::eraseDownloadLog}},
                {OptimizeProgress::AdministratorRequesting {}}},
            {}, {taskOutcome(TuneUpTask::eraseDownloadLog, Status::notRun, stoppedBefore)}, "1 didn't run"},
        {"tasks after the stop",
            {TuneUpTask::trimNotifications, TuneUpTask::eraseDownloadLog, TuneUpTask::resetPreviews,
                TuneUpTask::releaseMemory},
            {{OptimizeProgress::TaskStarted {TuneUpTask::trimNotifications}}, {OptimizeProgress::TaskFinished {done}},
                {OptimizeProgress::TaskStarted {TuneUpTask::eraseDownloadLog}},
                {OptimizeProgress::AdministratorRequesting {}}},
            {done},
            {done, taskOutcome(TuneUpTask::eraseDownloadLog, Status::notRun, stoppedBefore),
                taskOutcome(TuneUpTask::resetPreviews, Status::notRun, stoppedBefore),
                taskOutcome(TuneUpTask::releaseMemory, Status::notRun, stoppedBefore)},
            "1 completed \u00b7 3 didn't run"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        f.tasks = c.tasks;
        f.engine->events = c.events;
        // The script says not cancelled; the engine sets that flag itself when it sees the stop.
        f.engine->answer = {c.arrived, false, {}};
        f.controller->start(Mode::executeUserScope);
        ASSERT_TRUE(waitUntil([&] { return f.controller->administratorRequesting(); }));
        // Returns at once with a future. The stopping texts are checked before the event loop
        // turns again, so they must be in place by the time this call returns.
        QFuture<void> stopped = f.controller->stopAndWait();
        EXPECT_EQ(f.controller->phase(), OptimizePhase::stopping);
        EXPECT_EQ(f.controller->headline(), "Stopping maintenance");
        EXPECT_EQ(f.controller->summary(), "Waiting for the password prompt to close. Later tasks are cancelled.");
        ASSERT_TRUE(waitUntil([&] { return stopped.isFinished(); }));
        EXPECT_TRUE(f.engine->sawStop);
        // Checked without another wait: when the future is finished, the summary must already be
        // showing.
        EXPECT_EQ(f.controller->phase(), OptimizePhase::summary);
        EXPECT_EQ(f.controller->headline(), "Maintenance stopped");
        EXPECT_EQ(f.controller->outcomes(), c.listed);
        EXPECT_EQ(f.controller->summary(), c.summary);
        EXPECT_TRUE(f.controller->stopAndWait().isFinished()); // nothing left to stop
    }
}

TEST(OptimizeController, HeadlineAndSummaryAfterARun)
{
    const auto done = [](TuneUpTask task) { return taskOutcome(task, Status::completed); };
    const auto fail = [](TuneUpTask task) { return taskOutcome(task, Status::failed, "broken"); };
    const QuickFixOutcome refreshed {QuickFixService::spotlight, QuickFixStatus::refreshed, "", 1, 0};
    const std::string noPrompt = "No one could show the password prompt.";
    const auto notRun = [&](TuneUpTask task) { return taskOutcome(task, Status::notRun, noPrompt); };
    const auto quiet = [](TuneUpTask task) { return taskOutcome(task, Status::skipped, "Nothing to fix"); };
    struct Case {
        const char *name;
        Mode mode;
        OptimizeRunResult result;
        QString headline;
        QString summary;
        // True only when a run that makes changes achieved nothing but failures. One refreshed
        // service, one completed task or one with nothing to fix is enough to make it false, and
        // so is a mere check.
        bool nativeFailure;
    } cases[] = {
        {"check", Mode::assessOnly, {{fail(TuneUpTask::eraseDownloadLog)}, false, {}}, "Checked your computer",
            "Check complete \u2014 nothing was changed", false},
        {"two completed", Mode::executeUserScope,
            {{done(TuneUpTask::eraseDownloadLog), done(TuneUpTask::trimNotifications)}, false, {}}, "Tune-up finished",
            "2 tasks completed", false},
        {"single failure", Mode::executeUserScope, {{fail(TuneUpTask::eraseDownloadLog)}, false, {}}, "Couldn't finish",
            "The task didn't finish.", true},
        {"three failures", Mode::executeUserScope,
            {{fail(TuneUpTask::eraseDownloadLog), fail(TuneUpTask::trimNotifications), fail(TuneUpTask::resetPreviews)},
                false, {}},
            "Couldn't finish", "None of the 3 tasks finished.", true},
        // A task that failed is named on the landing, not only after "View details".
        {"failure but a service refreshed", Mode::executeUserScope,
            {{fail(TuneUpTask::eraseDownloadLog)}, false, {refreshed}}, "1 task failed",
            "Failed: Erase the downloaded-files log.", false},
        {"one failure among tasks with nothing to fix", Mode::executeUserScope,
            {{fail(TuneUpTask::eraseDownloadLog),
                 taskOutcome(TuneUpTask::trimNotifications, Status::skipped, "Nothing to fix"),
                 taskOutcome(TuneUpTask::resetPreviews, Status::skipped, "Nothing to fix")},
                false, {}},
            "1 task failed", "Failed: Erase the downloaded-files log.", false},
        {"every kind", Mode::executeUserScope,
            {{done(TuneUpTask::resetPreviews), fail(TuneUpTask::eraseDownloadLog), fail(TuneUpTask::trimNotifications),
                 taskOutcome(TuneUpTask::resetThumbnails, Status::skipped, "Nothing to fix")},
                false, {}},
            "2 tasks failed", "Failed: Erase the downloaded-files log; Trim old delivered notifications.", false},
        {"a failure beside a task that could not run", Mode::executeUserScope,
            {{done(TuneUpTask::resetPreviews), fail(TuneUpTask::eraseDownloadLog),
                 notRun(TuneUpTask::runSystemScripts)},
                false, {}},
            "1 task failed \u00b7 1 couldn't run",
            QString::fromStdString("Failed: Erase the downloaded-files log. Didn't run: Run the built-in daily, weekly "
                                   "and monthly scripts. "
                + noPrompt),
            false},
        {"nothing to fix", Mode::executeUserScope,
            {{taskOutcome(TuneUpTask::eraseDownloadLog, Status::skipped, "Nothing to fix")}, false, {}},
            "Tune-up finished", "", false}, // the button below says "View details"
        {"stopped", Mode::executeUserScope, {{done(TuneUpTask::eraseDownloadLog)}, true, {}}, "Maintenance stopped",
            "1 task completed", false},
        // Root tasks that had work but got no password did not run: not "nothing to fix".
        {"two tasks could not run", Mode::executeUserScope,
            {{done(TuneUpTask::eraseDownloadLog), notRun(TuneUpTask::releaseMemory),
                 quiet(TuneUpTask::trimNotifications), notRun(TuneUpTask::runSystemScripts)},
                false, {}},
            "2 tasks couldn't run",
            QString::fromStdString(
                "Didn't run: Release cached memory; Run the built-in daily, weekly and monthly scripts. " + noPrompt),
            false},
        {"nothing else ran", Mode::executeUserScope, {{notRun(TuneUpTask::runSystemScripts)}, false, {}},
            "1 task couldn't run",
            QString::fromStdString("Didn't run: Run the built-in daily, weekly and monthly scripts. " + noPrompt),
            false},
        {"an audit found something", Mode::executeUserScope,
            {{quiet(TuneUpTask::trimNotifications),
                 taskOutcome(TuneUpTask::removeOrphanLoginItems, Status::found, "1 stale login item found: Gone.")},
                false, {}},
            "Tune-up finished", "1 found something to check \u00b7 1 with nothing to fix", false},
    };
    // One controller serves all rows, so each run starts from the summary of the one before and
    // must replace its outcomes and texts completely.
    Fixture f;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        f.finishRun(c.mode, c.result);
        EXPECT_EQ(f.controller->headline(), c.headline);
        EXPECT_EQ(f.controller->summary(), c.summary);
        EXPECT_EQ(f.controller->hasNativeFailure(), c.nativeFailure);
        // The fixture still hands out only eraseDownloadLog, whatever the row answers. That is why
        // the stopped row answers that very task: a task without an outcome would be added to the
        // list as not run.
        EXPECT_EQ(f.controller->outcomes(), c.result.outcomes);
    }
}

TEST(OptimizeController, ResetGoesIdleUnlessARunStartsFirst)
{
    Fixture f;
    f.finishRun(Mode::executeUserScope, {{taskOutcome(TuneUpTask::eraseDownloadLog, Status::completed)}, false, {}});
    f.controller->resetToIdle();
    // The reset is delayed, so the summary stays for a moment and the test has to wait for idle.
    ASSERT_TRUE(waitUntil([&] { return f.controller->phase() == OptimizePhase::idle; }));
    EXPECT_TRUE(f.controller->outcomes().empty());
    EXPECT_FALSE(f.controller->result());

    f.finishRun(Mode::executeUserScope, {{taskOutcome(TuneUpTask::eraseDownloadLog, Status::completed)}, false, {}});
    f.controller->resetToIdle();
    // This engine is not released, so its run is still open when the delay has passed; the
    // fixture's destructor lets it go.
    f.engine = std::make_shared<ScriptedEngine>();
    f.engine->events = {{OptimizeProgress::TaskStarted {TuneUpTask::trimNotifications}}};
    f.controller->start(Mode::assessOnly);
    // Twice the delay gives a reset left over from the earlier run ample time to fire. Had it done
    // so, the phase would be idle and the current task gone.
    QTest::qWait(OptimizeController::resetDelayMilliseconds * 2);
    EXPECT_EQ(f.controller->phase(), OptimizePhase::running);
    EXPECT_EQ(f.controller->currentTask(), TuneUpTask::trimNotifications);
}

TEST(OptimizeController, DiscardingTheControllerMidRunStopsItAndFreesTheGate)
{
    Fixture f;
    f.controller->start(Mode::executeUserScope);
    ASSERT_EQ(f.operations.exclusive(), AppOperationKind::optimize);
    // The gate must be free as soon as the destructor returns, so it is checked before the
    // background work has settled. The engine was not released, which leaves the stop request as
    // its only way out of the wait.
    f.controller.reset();
    EXPECT_FALSE(f.operations.exclusive());
    test::settleBackground();
    EXPECT_TRUE(f.engine->sawStop);
    EXPECT_TRUE(f.operations.begin(AppOperationKind::cleanScan, AppOperationAccess::exclusive));
}

// An engine that breaks off mid-run still ends the run: the page leaves "Tuning up" with
// what arrived, shows a failure with its reason (nobody stopped it), lists the tasks that
// did not run, and the gate is free for the next operation.
TEST(OptimizeController, AnEngineThatThrowsEndsTheRunAsAFailure)
{
    class ThrowingEngine final : public OptimizeRunning {
    public:
        explicit ThrowingEngine(bool standard)
            : m_standard(standard)
        {
        }
        OptimizeRunResult run(
            const std::vector<TuneUpTask> &, const OptimizeProgressHandler &progress, std::stop_token) override
        {
            // One outcome is delivered before the throw, to show that work already reported is
            // kept. Its last field is 1, so the comparison below would notice if the entry were
            // rebuilt instead.
            progress({OptimizeProgress::TaskFinished {{TuneUpTask::eraseDownloadLog, Status::completed, {}, 1}}});
            if (m_standard)
                throw std::runtime_error("The settings store went away");
            // An int is not a std::exception and has no message, so the controller has to catch it
            // separately and use its own fixed sentence as the reason.
            throw 7;
        }

    private:
        bool m_standard;
    };
    struct Case {
        bool standard;
        std::string reason;
    } cases[] = {{true, "The settings store went away"}, {false, "An unexpected error ended the run."}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // Declared before the controller, which keeps a pointer to it and must be destroyed first.
        AppOperationCoordinator operations;
        OptimizeController controller(
            &operations, [&c](Mode) { return std::make_shared<ThrowingEngine>(c.standard); },
            [] {
                return std::vector {TuneUpTask::eraseDownloadLog, TuneUpTask::trimNotifications};
            });
        controller.start(Mode::executeUserScope);
        ASSERT_TRUE(waitUntil([&] { return controller.phase() == OptimizePhase::summary; }));
        EXPECT_FALSE(operations.exclusive());
        ASSERT_TRUE(controller.result());
        EXPECT_FALSE(controller.result()->cancelled);
        EXPECT_EQ(controller.result()->failure, c.reason);
        // The completed task stays as it arrived, and the second task, which had no outcome, is
        // added as not run. The reason speaks of a failure, not of a stop, because the run was not
        // cancelled.
        EXPECT_EQ(controller.outcomes(),
            (std::vector<OptimizeTaskOutcome> {{TuneUpTask::eraseDownloadLog, Status::completed, {}, 1},
                taskOutcome(
                    TuneUpTask::trimNotifications, Status::notRun, "Maintenance failed before this task ran.")}));
        EXPECT_EQ(controller.headline(), "Couldn't finish");
        EXPECT_EQ(controller.summary(), QString::fromStdString("Maintenance failed: " + c.reason));
        EXPECT_TRUE(controller.stopAndWait().isFinished());
    }
}

// Every task and service title, as the window shows it, names what this system has.
TEST(OptimizeTitles, ShownTitlesNameNoMacThing)
{
    // The search is case-sensitive, so "Mac" does not match a word such as "machine".
    const QStringList macThings {"Notification Center", "Universal Clipboard", "Mail and Messages", "App Nap",
        "Spotlight", "Quick Look", "Finder", "Mac", "hdiutil"};
    QStringList shown;
    for (const TuneUpTask task : tuneUpExecutionOrder())
        shown << shownTitle(task);
    for (const QuickFixService service : allQuickFixServices())
        shown << shownTitle(service);
    for (const QString &text : shown) {
        for (const QString &thing : macThings)
            EXPECT_FALSE(text.contains(thing)) << text.toStdString();
    }
    EXPECT_EQ(shownTitle(QuickFixService::notifications), "The notification service");
    EXPECT_EQ(shownTitle(TuneUpTask::shrinkMailDatabases), "Shrink mail and chat databases");
}

// Only the tasks that move files to the Trash or can keep the run waiting for minutes say so
// before the run; the running one counts its time in minutes and seconds, then hours.
TEST(OptimizeTaskNotes, WhatTasksSayBeforeAndWhileTheyRun)
{
    for (const TuneUpTask task : allTuneUpTasks()) {
        SCOPED_TRACE(std::string(toString(task)));
        const QString note = OptimizeTaskNotes::beforeRun(task);
        // Compared as equalities, so both directions are checked: the named task must carry the
        // word, and any other task must not.
        EXPECT_EQ(note.contains("Trash"), task == TuneUpTask::removeOrphanAgents);
        EXPECT_EQ(OptimizeTaskNotes::takesMinutes(task), task == TuneUpTask::runSystemScripts);
        EXPECT_EQ(note.contains("minutes"), OptimizeTaskNotes::takesMinutes(task));
    }
    const std::pair<std::chrono::seconds, QString> elapsed[] = {
        {std::chrono::seconds(0), "0:00"},
        {std::chrono::seconds(59), "0:59"},
        {std::chrono::seconds(83), "1:23"},
        {std::chrono::seconds(600), "10:00"},
        {std::chrono::seconds(3723), "1:02:03"},
        {std::chrono::seconds(-4), "0:00"},
    };
    for (const auto &[time, clock] : elapsed)
        EXPECT_EQ(OptimizeTaskNotes::whileRunning(time), "Running for " + clock + " \u00b7 can take a few minutes");
}

TEST(OptimizeLandingDetail, RunningDetailFollowsTheRun)
{
    const QuickFixOutcome spotlight {QuickFixService::spotlight, QuickFixStatus::skipped, "", 0, 0};
    const QuickFixOutcome input {QuickFixService::inputMethod, QuickFixStatus::refreshed, "", 1, 0};
    // The position shown is glitches plus outcomes plus one, and the total is the given number
    // plus 4. With seven outcomes and 17 that is 8 / 21; with 30 outcomes and 16 it would be 31,
    // so it is held at 20 / 20. A password request replaces the whole line, count included.
    const auto step = [](std::vector<QuickFixOutcome> glitches, std::size_t outcomes, std::optional<TuneUpTask> task,
                          std::optional<QuickFixService> glitch, Mode mode = Mode::assessOnly, std::size_t total = 17,
                          bool password = false) {
        return OptimizeLandingDetail::Step {password, std::move(glitches), outcomes, task, glitch, mode, total};
    };
    const auto none = std::nullopt;
    struct Case {
        // A service already listed as skipped while still the current one reads "Checking
        // availability". Otherwise the mode picks the verb: "Checking" when only assessing,
        // "Refreshing" when changes are made.
        OptimizeLandingDetail::Step step;
        QString text;
    } cases[] = {
        {step({}, 0, TuneUpTask::resetPreviews, none, Mode::assessOnly, 17, true), "Waiting for your password\u2026"},
        {step({}, 0, none, none), "Working \u00b7 1 / 21"},
        {step({}, 7, TuneUpTask::trimNotifications, none),
            "Clearing old notifications. This may take a moment. \u00b7 8 / 21"},
        {step({input}, 0, none, QuickFixService::spotlight), "Checking the search index \u00b7 2 / 21"},
        {step({input, spotlight}, 0, none, QuickFixService::spotlight), "Checking availability \u00b7 3 / 21"},
        {step({input, spotlight}, 0, none, QuickFixService::notifications, Mode::executeUserScope),
            "Refreshing the notification service \u00b7 3 / 21"},
        {step({}, 30, none, none, Mode::executeUserScope, 16), "Working \u00b7 20 / 20"},
        {step({}, 4, TuneUpTask::resetPreviews, none), "Reset the preview cache \u00b7 5 / 21"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(OptimizeLandingDetail::runningDetail(c.step), c.text);
}

} // namespace
} // namespace quarnvel
