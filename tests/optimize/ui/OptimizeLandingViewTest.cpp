/*
 * Drives the landing view through its phases and checks texts, button behaviour, layout and the
 * running time of the slow task. Most tests hand the view a plain OptimizeLandingState and record
 * button clicks in OptimizeCalls, so no controller is involved. The time test also replaces the
 * clock and fires the timer by hand, which makes the shown minutes exact without waiting. The last
 * test connects a real controller to an engine that blocks until stopped, to check that the state
 * handed to the landing carries the right tasks. Views are searched by object name, so those names
 * are part of what is tested.
 */
#include "optimize/ui/OptimizeLandingView.h"

#include "optimize/controller/OptimizeController.h"
#include "optimize/controller/OptimizeTitles.h"
#include "optimize/ui/OptimizeLandingBinding.h"
#include "support/qt/SettleBackground.h"
#include "support/qt/ViewQueries.h"
#include "ui/QVElidedLabel.h"
#include "ui/QVLanding.h"
#include "ui/QVPrimaryButton.h"
#include "ui/QVSecondaryButton.h"

#include <QLabel>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <string>
#include <vector>

namespace quarnvel {
namespace {

// Records each action as a word, so a test can compare what a click caused. The callbacks hold a
// pointer to this object, so it must stay in place and outlive the landing that uses them.
struct OptimizeCalls {
    std::vector<std::string> calls;
    OptimizeLandingActions actions()
    {
        return {[this] { calls.push_back("start"); }, [this] { calls.push_back("stop"); },
            [this] { calls.push_back("showDetails"); }, [this] { calls.push_back("resetToIdle"); }};
    }
};

TEST(OptimizeLandingView, EachPhaseShowsItsTextsAndButtons)
{
    using Phase = OptimizeLandingState::Phase;
    // A null primary or secondary means that the button must be hidden. The click lists hold the
    // exact calls expected, and an empty one means that a click must do nothing or that there is
    // no button to click.
    struct Case {
        Phase phase;
        bool hasResult;
        const char *title;
        const char *footer;
        const char *detail;
        const char *primary;
        const char *secondary;
        bool secondaryEnabled;
        std::vector<std::string> primaryClick;
        std::vector<std::string> secondaryClick;
    };
    // Every case is given the title Running, but idle must show its own title instead. The two
    // summary cases differ only in hasResult: without a result the details button is still shown,
    // yet clicking it calls nothing.
    const Case cases[] = {
        {Phase::idle, false, "Speed up your computer", "Some tasks ask for your administrator password.",
            "Refresh stuck services and run routine maintenance.", "Optimize", nullptr, true, {"start"}, {}},
        {Phase::running, false, "Running", "You can keep working while maintenance runs.", "Now: task", nullptr,
            "Stop", true, {}, {"stop"}},
        {Phase::stopping, false, "Running", "You can keep working while maintenance runs.", "Now: task", nullptr,
            "Stopping…", false, {}, {}},
        {Phase::summary, true, "Running", "Some tasks ask for your administrator password.", "All done", "View details",
            "Done", true, {"showDetails"}, {"resetToIdle"}},
        {Phase::summary, false, "Running", "Some tasks ask for your administrator password.", "All done", "View details",
            "Done", true, {}, {"resetToIdle"}},
    };
    for (const Case &c : cases) {
        // A new recorder and landing for each case keep calls and button state from carrying over.
        // The recorder comes first so that it is destroyed last.
        OptimizeCalls calls;
        OptimizeLandingView landing(calls.actions());
        landing.resize(988, 760);
        landing.show();
        landing.setState({c.phase, "Running", "All done", "Now: task", c.hasResult});
        EXPECT_EQ(landing.landing()->titleLabel()->text(), c.title);
        EXPECT_EQ(landing.landing()->footerLabel()->text(), c.footer);
        // After a run the summary stands in the detail's place, on as many lines as it takes;
        // before one the lead stands above the list of what the run does.
        const auto *summary = landing.findChild<QLabel *>("qv-optimize-summary");
        const auto *lead = landing.findChild<QLabel *>("qv-optimize-idle-detail");
        const auto *step = landing.findChild<QVElidedLabel *>("qv-optimize-running-step");
        const auto *tasks = landing.findChild<QWidget *>("qv-optimize-tasks");
        ASSERT_TRUE(summary && lead && step && tasks);
        // Each phase has its own label for the detail: the summary after a run, the lead before
        // one, and the step while running or stopping.
        const QString shown = c.phase == Phase::summary ? summary->text()
            : c.phase == Phase::idle                    ? lead->text()
                                                        : step->text();
        EXPECT_EQ(shown, c.detail);
        EXPECT_EQ(summary->isVisible(), c.phase == Phase::summary);
        EXPECT_EQ(lead->isVisible(), c.phase == Phase::idle);
        EXPECT_EQ(tasks->isVisible(), c.phase == Phase::idle);
        EXPECT_EQ(step->isVisible(), c.phase == Phase::running || c.phase == Phase::stopping);

        auto *primary = landing.findChild<QVPrimaryButton *>();
        auto *secondary = landing.findChild<QVSecondaryButton *>();
        ASSERT_EQ(primary->isVisible(), c.primary != nullptr) << c.title;
        ASSERT_EQ(secondary->isVisible(), c.secondary != nullptr) << c.title;
        if (c.primary) {
            EXPECT_EQ(primary->text(), c.primary);
            // The same kind of button serves two purposes, and its object name changes with the
            // phase.
            EXPECT_EQ(
                primary->objectName(), c.phase == Phase::idle ? "qv-optimize-start" : "qv-optimize-summary-details");
            QTest::mouseClick(primary, Qt::LeftButton, {}, primary->rect().center());
        }
        EXPECT_EQ(calls.calls, c.primaryClick);
        // Emptied so that the calls of the second button are compared on their own.
        calls.calls.clear();
        if (c.secondary) {
            EXPECT_EQ(secondary->text(), c.secondary);
            EXPECT_EQ(secondary->isEnabled(), c.secondaryEnabled);
            EXPECT_EQ(secondary->objectName(), c.phase == Phase::summary ? "qv-optimize-rest" : "qv-optimize-stop");
            // Clicked even when disabled: in the stopping case the click must leave the list
            // empty.
            QTest::mouseClick(secondary, Qt::LeftButton, {}, secondary->rect().center());
        }
        EXPECT_EQ(calls.calls, c.secondaryClick);
    }
}

TEST(OptimizeLandingView, LongDetailsAreCutInTheMiddleWhileRunningAndWrappedWholeAfter)
{
    OptimizeCalls calls;
    OptimizeLandingView landing(calls.actions());
    landing.resize(988, 760);
    landing.show();
    // The 400 letters have no space between them, so the text can't wrap and has to be shortened.
    // Seeing the end of it in the shown text proves that the cut was not made there.
    const QString longText = "start " + QString(400, 'y') + " finish";
    landing.setState({OptimizeLandingState::Phase::running, "Running", longText, longText, false});
    const auto *step = landing.findChild<QVElidedLabel *>("qv-optimize-running-step");
    ASSERT_TRUE(step);
    EXPECT_LE(step->width(), 460);
    EXPECT_TRUE(step->shownText().endsWith("finish"));
    // Unlike the text above, this one has a space after every second letter, so it can wrap within
    // the width allowed for the summary.
    const QString sentence = "start " + QStringLiteral("yy ").repeated(60) + "finish";
    landing.setState({OptimizeLandingState::Phase::summary, "Done", sentence, longText, true});
    const auto *summary = landing.findChild<QLabel *>("qv-optimize-summary");
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->text(), sentence);
    EXPECT_LE(summary->width(), 560);
    EXPECT_GE(summary->height(), summary->heightForWidth(summary->width()));
    EXPECT_EQ(summary->font().pixelSize(), 13);
}

using namespace std::chrono_literals;
using Phase = OptimizeLandingState::Phase;

// Before a run each task of it has its row, in the run's order; only the task that moves files
// to the Trash and the one that can take minutes say so, on their own rows and nowhere else.
TEST(OptimizeLandingView, EachTaskRowSaysWhatOnlyItDoes)
{
    // Only these two tasks may carry a note; the loop below requires that every other row has
    // none.
    const std::map<TuneUpTask, QString> notes {
        {TuneUpTask::removeOrphanAgents, "Moves their startup files to the Trash. Recover puts them back."},
        {TuneUpTask::runSystemScripts, "Can take a few minutes"},
    };
    struct Case {
        const char *name;
        bool scriptsTool;
    };
    // Both answers about the tool are tried, so the rows are checked against whichever order
    // results, whatever is installed on the machine running the test.
    for (const Case c : {Case {"with the scripts' tool", true}, Case {"without it", false}}) {
        SCOPED_TRACE(c.name);
        const std::vector<TuneUpTask> order
            = executionOrderOnThisMac([&c](std::string_view) { return c.scriptsTool; });
        OptimizeCalls calls;
        OptimizeLandingView landing(calls.actions());
        landing.resize(988, 760);
        landing.show();
        OptimizeLandingState idle;
        idle.tasks = order;
        landing.setState(idle);
        test::settleViews();

        std::vector<std::pair<int, int>> places; // down each column, then across
        // Goes through all tasks and not just the ordered ones, so a row for a task that is not in
        // this run fails as well.
        for (const TuneUpTask task : allTuneUpTasks()) {
            SCOPED_TRACE(std::string(toString(task)));
            auto *row = landing.findChild<QWidget *>(QStringLiteral("qv-optimize-task-") + toString(task).data());
            const bool listed = std::ranges::find(order, task) != order.end();
            ASSERT_EQ(row != nullptr, listed);
            if (!row)
                continue;
            EXPECT_TRUE(row->isVisible());
            const auto *title = row->findChild<QLabel *>("qv-optimize-task-title");
            ASSERT_TRUE(title);
            EXPECT_EQ(title->text(), shownTitle(task));
            const auto *note = row->findChild<QLabel *>("qv-optimize-task-note");
            const auto expected = notes.find(task);
            ASSERT_EQ(note != nullptr, expected != notes.end());
            if (note) {
                EXPECT_EQ(note->text(), expected->second);
                EXPECT_TRUE(note->isVisible());
                EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "the note is shown whole";
                EXPECT_TRUE(row->accessibleName().endsWith(expected->second));
            }
        }
        // A second pass in the run's order, because the loop above follows the order of the full
        // task list.
        for (const TuneUpTask task : order) {
            const auto *row = landing.findChild<QWidget *>(QStringLiteral("qv-optimize-task-") + toString(task).data());
            const QPoint at = row->mapTo(&landing, QPoint(0, 0));
            // Pairs compare by x first and then by y. Places such as (0, 300), (0, 340), (400,
            // 300) are therefore sorted although the last y is smaller, which is how two columns
            // read.
            places.emplace_back(at.x(), at.y());
        }
        EXPECT_TRUE(std::ranges::is_sorted(places)) << "rows in the run's order";
        // The page says it on those rows only.
        for (const QLabel *label : landing.findChildren<QLabel *>()) {
            if (label->isVisible() && label->text().contains("Trash")) {
                EXPECT_EQ(label->objectName(), "qv-optimize-task-note");
            }
        }
        // The list sits under the planet, and the button above the footer.
        const auto *tasks = landing.findChild<QWidget *>("qv-optimize-tasks");
        const auto *start = landing.findChild<QVPrimaryButton *>();
        ASSERT_TRUE(tasks && start);
        // The list and the button may be nested inside other widgets, so their positions are
        // converted to the landing's coordinates before they are compared.
        const QRect list(tasks->mapTo(&landing, QPoint(0, 0)), tasks->size());
        const QRect planet = landing.landing()->planet()->geometry();
        EXPECT_GT(list.top(), planet.bottom());
        EXPECT_LT(start->mapTo(&landing, QPoint(0, start->height())).y(),
            landing.landing()->footerLabel()->geometry().top());
        EXPECT_LE(list.width(), landing.width() - 48);
    }
}

// A task that keeps the run waiting: its scripts start after a random sleep on a machine
// without systemd.
OptimizeLandingState scriptsRunning(Phase phase = Phase::running)
{
    OptimizeLandingState state {phase, "Optimizing", "", "Run the built-in daily, weekly and monthly scripts \u00b7 21 / 21"};
    state.currentTask = TuneUpTask::runSystemScripts;
    return state;
}

// While that task runs the landing says it can take minutes and how long it has run, once a
// second; a new publish of the same task keeps the count, another task ends it.
TEST(OptimizeLandingView, TheSlowTaskShowsHowLongItHasRun)
{
    // The starting point does not matter, as only differences from it are shown. The landing's
    // clock reads this variable by reference, so it must outlive the landing.
    auto now = std::chrono::steady_clock::time_point {} + 5000s;
    OptimizeCalls calls;
    OptimizeLandingView landing(calls.actions(), nullptr, [&now] { return now; });
    landing.resize(988, 760);
    landing.show();
    auto *elapsed = landing.findChild<QLabel *>("qv-optimize-running-elapsed");
    auto *tick = landing.findChild<QTimer *>("qv-optimize-elapsed-tick");
    ASSERT_TRUE(elapsed && tick);
    // Moves the clock and then emits the timer's signal directly, so no real second passes. An
    // ASSERT that fails in here leaves only this lambda, not the test.
    const auto ticked = [&](std::chrono::seconds later) {
        now += later;
        ASSERT_TRUE(QMetaObject::invokeMethod(tick, "timeout"));
    };
    const auto shows = [&](const char *clock) {
        EXPECT_TRUE(elapsed->isVisible());
        EXPECT_EQ(elapsed->text(), QStringLiteral("Running for %1 \u00b7 can take a few minutes").arg(clock));
    };

    // An ordinary task as a contrast: it must show no running time and must not start the timer.
    OptimizeLandingState other {Phase::running, "Optimizing", "", "Check permissions in your home folder \u00b7 20 / 21"};
    other.currentTask = TuneUpTask::repairHomePermissions;
    landing.setState(other);
    EXPECT_FALSE(elapsed->isVisible());
    EXPECT_FALSE(tick->isActive());

    landing.setState(scriptsRunning());
    shows("0:00");
    EXPECT_TRUE(tick->isActive());
    EXPECT_EQ(tick->interval(), 1000);
    ticked(1s);
    shows("0:01");
    // The count is now 1 + 82 = 83 seconds, which reads 1:23.
    ticked(82s);
    shows("1:23");
    now += 2s;
    // Publishing the same task again refreshes the text without a tick and keeps the start time:
    // 83 + 2 = 85 seconds, or 1:25.
    landing.setState(scriptsRunning());
    shows("1:25");
    now += 10s;
    // Stopping does not end the count while the task is still running: 85 + 10 = 95 seconds, or
    // 1:35.
    landing.setState(scriptsRunning(Phase::stopping));
    shows("1:35");
    const auto *step = landing.findChild<QVElidedLabel *>("qv-optimize-running-step");
    ASSERT_TRUE(step);
    EXPECT_EQ(step->shownText(), scriptsRunning().runningDetail) << "the step line stays whole";
    // The running time has to stand below the step line.
    EXPECT_LT(step->mapTo(&landing, QPoint(0, 0)).y(), elapsed->mapTo(&landing, QPoint(0, 0)).y());

    landing.setState({Phase::summary, "Done", "All done", "", true});
    EXPECT_FALSE(tick->isActive());
    EXPECT_FALSE(elapsed->isVisible());
    // The next run counts from its own start.
    now += 600s;
    // Ten minutes have passed on the clock since the last run, so a start time left over from it
    // would show here instead of 0:00.
    landing.setState(scriptsRunning());
    shows("0:00");
    ticked(1s);
    shows("0:01");
    landing.setState(other);
    EXPECT_FALSE(tick->isActive());
    EXPECT_FALSE(elapsed->isVisible());
}

// An engine that starts the scripts' task and waits until it is stopped.
class ScriptsEngine final : public OptimizeRunning {
public:
    OptimizeRunResult run(
        const std::vector<TuneUpTask> &, const OptimizeProgressHandler &progress, std::stop_token stop) override
    {
        // Reported before blocking, because the test waits for the controller to learn of this
        // task.
        progress({OptimizeProgress::TaskStarted {TuneUpTask::runSystemScripts}});
        std::mutex mutex;
        std::condition_variable_any stopped;
        std::unique_lock lock(mutex);
        // The condition is always false and nobody notifies, so only a stop request ends the wait.
        // The stop token wakes it, which is why the variable is of the kind that accepts one.
        stopped.wait(lock, stop, [] { return false; });
        return {{}, true, {}};
    }
};

// The landing is handed the controller's task list before a run, and its running task during one.
TEST(OptimizeLandingView, TheControllerTellsTheTasksAndTheOneRunning)
{
    const std::vector<TuneUpTask> tasks {TuneUpTask::removeOrphanAgents, TuneUpTask::runSystemScripts};
    // The task list is read through a reference, so it is declared before the controller and
    // outlives it.
    OptimizeController optimize(
        nullptr, [](OptimizeExecutionMode) { return std::make_shared<ScriptsEngine>(); }, [&tasks] { return tasks; });
    EXPECT_EQ(optimizeLandingState(optimize).tasks, tasks);
    EXPECT_EQ(optimizeLandingState(optimize).currentTask, std::nullopt);

    optimize.start(OptimizeExecutionMode::executeUserScope);
    // The engine blocks inside its run, so the started task reaches the controller only while
    // events are being processed here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return optimize.currentTask().has_value(); }, 20'000));
    // A copy taken during the run, which the checks and the landing below both use.
    const OptimizeLandingState running = optimizeLandingState(optimize);
    EXPECT_EQ(running.currentTask, TuneUpTask::runSystemScripts);
    // The list of tasks belongs to the page before a run, so it is empty once one is under way.
    EXPECT_TRUE(running.tasks.empty());
    OptimizeLandingView landing(optimizeLandingActions(optimize));
    landing.resize(988, 760);
    landing.show();
    landing.setState(running);
    const auto *elapsed = landing.findChild<QLabel *>("qv-optimize-running-elapsed");
    ASSERT_TRUE(elapsed);
    EXPECT_TRUE(elapsed->isVisible());
    EXPECT_TRUE(elapsed->text().endsWith("can take a few minutes"));
    // The engine would wait forever without a stop, so the run is ended and waited for before the
    // controller goes out of scope.
    const QFuture<void> stopped = optimize.stopAndWait();
    ASSERT_TRUE(QTest::qWaitFor([&] { return stopped.isFinished(); }, 20'000));
    test::settleBackground();
}

} // namespace
} // namespace quarnvel
