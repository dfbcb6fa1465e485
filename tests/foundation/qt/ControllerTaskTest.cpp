/*
 * Checks how work on another thread gives its result back through the event loop. ControllerTask
 * runs one piece of work at a time and passes its result to a landing callback, or to a drop
 * callback when the run was abandoned or the task is gone. A run can carry a lease, an admission
 * from AppOperationCoordinator, which goes back however the run ends. TaskFeed carries reports
 * made during a run to the owner, either the newest or all of them, and ignores reporters of
 * earlier runs. The tests must keep processing events, since landings arrive that way.
 */
#include "foundation/qt/ControllerTask.h"
#include "foundation/qt/AppOperationCoordinator.h"
#include "foundation/qt/TaskFeed.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quarnvel {
namespace {

// The bound only keeps a broken build from hanging; the tests wait for state, not time.
bool eventsUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(20'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    // Asked once more, so that a state reached in the last round counts even if the time has run
    // out.
    return done();
}

// Work that waits until the test lets it go, then answers whether it was asked to stop.
struct HeldWork {
    std::shared_ptr<std::promise<void>> gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> opened = gate->get_future().share();

    auto work(int value) const
    {
        // The lambda holds the future but not the promise. If a test returns early, the promise is
        // destroyed, which also makes the future ready, so the worker does not wait forever.
        return [opened = opened, value](std::stop_token stop) {
            opened.wait();
            // The sign shows whether the stop request arrived: work(1) answers 1 without one and
            // -1 with one.
            return stop.stop_requested() ? -value : value;
        };
    }
    // Call this once per object, as a second set_value throws std::future_error.
    void release() const { gate->set_value(); }
};

enum class Step { none, requestStop, abandon, secondStart, abandonAndRestart, destroyOwner };

TEST(ControllerTask, LandsOnlyTheCurrentGenerationsResult)
{
    // With the last field true, destroying the task does not ask the work to stop.
    const TaskOptions outliving {TaskPriority::userInitiated, std::nullopt, true};
    struct Case {
        const char *name;
        Step step;
        TaskOptions options;
        std::vector<int> landed; // what landed, in order
        std::vector<int> dropped;
        bool secondStartAccepted;
        bool stoppedInsideLanding;
    };
    // A result of -1 means that the work saw a stop request. Abandoning therefore also asks for a
    // stop, and its -1 is dropped; after a restart the second run lands 2 as usual. Work that
    // outlives its owner is never told to stop and answers 1, but that result is dropped as well.
    const Case cases[] = {
        {"finishes", Step::none, {}, {1}, {}, false, false},
        {"a stop ends after the item in hand and still lands", Step::requestStop, {}, {-1}, {}, false, true},
        {"an abandoned run's late result is dropped", Step::abandon, {}, {}, {-1}, false, false},
        {"a second start is refused while one runs", Step::secondStart, {}, {1}, {}, false, false},
        {"a superseded run's result is dropped", Step::abandonAndRestart, {}, {2}, {-1}, true, false},
        {"a gone owner stops the work and drops its result", Step::destroyOwner, {}, {}, {-1}, false, false},
        {"work that outlives its owner keeps going", Step::destroyOwner, outliving, {}, {1}, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QObject owner;
        // Held by pointer so that a case can destroy the task while its work is running.
        auto task = std::make_unique<ControllerTask>(&owner);
        std::vector<int> landed;
        std::vector<int> dropped;
        bool stoppedInsideLanding = false;
        // This callback uses task, which is null after the destroyOwner step, so it relies on no
        // landing taking place after that.
        const auto land = [&](int value) {
            landed.push_back(value);
            stoppedInsideLanding = task->stopRequested();
            // While landing, the run still counts as running, though its work is no longer in
            // flight.
            EXPECT_TRUE(task->running());
            EXPECT_FALSE(task->inFlight());
        };
        const auto drop = [&](int value) { dropped.push_back(value); };
        const HeldWork first;
        const HeldWork second;
        // The gate keeps the work from finishing, so the state checks below do not race with the
        // worker.
        ASSERT_TRUE(task->start(c.options, first.work(1), land, drop));
        EXPECT_TRUE(task->running());
        EXPECT_TRUE(task->inFlight());
        // Taken before the step, because afterwards the task may be gone or may answer for a newer
        // run.
        QFuture<void> done = task->done();

        bool secondStarted = false;
        switch (c.step) {
        case Step::none:
            break;
        case Step::requestStop:
            task->requestStop();
            break;
        case Step::abandon:
            task->abandon();
            EXPECT_FALSE(task->running());
            break;
        case Step::secondStart:
            secondStarted = task->start(c.options, second.work(2), land, drop);
            break;
        case Step::abandonAndRestart:
            task->abandon();
            secondStarted = task->start(c.options, second.work(2), land, drop);
            break;
        case Step::destroyOwner:
            // Only the task is destroyed here; the QObject given to it lives until the end of the
            // case.
            task.reset();
            break;
        }
        EXPECT_EQ(secondStarted, c.secondStartAccepted);
        first.release();
        ASSERT_TRUE(eventsUntil([&] { return done.isFinished(); }));
        if (secondStarted) {
            // The first run has ended by now, so its drop comes before the second run's landing.
            // From here done must stand for the second run.
            done = task->done();
            second.release();
            ASSERT_TRUE(eventsUntil([&] { return done.isFinished(); }));
        } else {
            second.release();
        }
        EXPECT_EQ(landed, c.landed);
        EXPECT_EQ(dropped, c.dropped);
        EXPECT_EQ(stoppedInsideLanding, c.stoppedInsideLanding);
        EXPECT_TRUE(!task || !task->running());
    }
}

TEST(ControllerTask, LandingCanStartTheNextRunAndTheLeaseAlwaysGoesBack)
{
    AppOperationCoordinator operations;
    QObject owner;
    auto task = std::make_unique<ControllerTask>(&owner);
    std::vector<int> landed;
    // Asks for an exclusive admission each time, so the check also fails if an earlier run has not
    // given its own back. The fallback Uuid avoids reading an empty optional in that case.
    const auto lease = [&] {
        const std::optional<Uuid> id = operations.begin(AppOperationKind::cleanScan, AppOperationAccess::exclusive);
        EXPECT_TRUE(id);
        return TaskLease {&operations, id.value_or(Uuid())};
    };
    const auto work = [](int value) { return [value](std::stop_token) { return value; }; };
    ASSERT_TRUE(task->start({.lease = lease()}, work(1), [&](int value) {
        landed.push_back(value);
        // The lease of the run in hand is still held while it lands.
        EXPECT_TRUE(operations.active());
    }));
    // The admission was taken before the start, so this wait cannot pass too early. It goes back
    // after the landing, so 1 has landed by the time the wait ends.
    ASSERT_TRUE(eventsUntil([&] { return !operations.active(); }));

    ASSERT_TRUE(task->start({.lease = lease()}, work(2), [&](int value) {
        landed.push_back(value);
        // Inside a landing a new start is accepted, although running() is still true there and a
        // start while the work is in flight is refused.
        EXPECT_TRUE(task->start({}, work(3), [&](int next) { landed.push_back(next); }));
    }));
    ASSERT_TRUE(eventsUntil([&] { return landed.size() == 3 && !task->running(); }));
    EXPECT_EQ(landed, (std::vector<int> {1, 2, 3}));
    EXPECT_FALSE(operations.active());

    // An admission may go back before the landing, and what needs it back runs afterwards,
    // also for a result that was dropped.
    std::vector<std::string> steps;
    TaskLease first = lease();
    first.order = TaskLease::Return::beforeLanding;
    // Records whether the admission was still held at the moment of the call.
    first.returned = [&] { steps.push_back(operations.active() ? "returned, held" : "returned"); };
    // Here the landing finds no active operation, and the returned callback follows it.
    ASSERT_TRUE(task->start({.lease = first}, work(5),
        [&](int) { steps.push_back(operations.active() ? "landed, held" : "landed"); }));
    ASSERT_TRUE(eventsUntil([&] { return steps.size() == 2; }));
    // This lease keeps the default order, so the drop callback still finds the admission held and
    // returned runs after it.
    TaskLease second = lease();
    second.returned = first.returned;
    const HeldWork abandoned;
    ASSERT_TRUE(task->start({.lease = second}, abandoned.work(6), [&](int) { steps.push_back("landed"); },
        [&](int) { steps.push_back(operations.active() ? "dropped, held" : "dropped"); }));
    task->abandon();
    abandoned.release();
    ASSERT_TRUE(eventsUntil([&] { return steps.size() == 4; }));
    EXPECT_EQ(steps, (std::vector<std::string> {"landed", "returned", "dropped, held", "returned"}));

    // Steps of one run share its admission and its end: it goes back after the last one.
    std::vector<bool> heldWhileLanding;
    ASSERT_TRUE(task->start({.lease = lease()}, work(7), [&](int) {
        heldWhileLanding.push_back(operations.active().has_value());
        // Called from inside a landing, proceed adds a step to the same run instead of starting a
        // new one, so no second lease is needed.
        task->proceed(TaskPriority::userInitiated, work(8), [&](int value) {
            heldWhileLanding.push_back(operations.active().has_value());
            landed.push_back(value);
        });
    }));
    // This one future covers both steps: it finishes after 8 has landed.
    const QFuture<void> chained = task->done();
    ASSERT_TRUE(eventsUntil([&] { return chained.isFinished(); }));
    EXPECT_EQ(heldWhileLanding, (std::vector<bool> {true, true}));
    EXPECT_EQ(landed.back(), 8);
    EXPECT_FALSE(task->running());
    EXPECT_FALSE(operations.active());

    // Once the owner is gone the result is dropped, yet the admission still goes back.
    const HeldWork held;
    ASSERT_TRUE(task->start({.lease = lease()}, held.work(4), [&](int value) { landed.push_back(value); }));
    task.reset();
    held.release();
    ASSERT_TRUE(eventsUntil([&] { return !operations.active(); }));
    // Still 1, 2, 3 and 8: the 4 from the held work never landed.
    EXPECT_EQ(landed.size(), 4U);
}

TEST(TaskFeed, ShowsTheNewestProgressOrEveryItemAndNothingAfterItsRun)
{
    QObject owner;
    std::vector<int> newest;
    std::vector<std::vector<std::string>> batches;
    // By default a feed keeps just the newest value; with DrainQueue it keeps every item and hands
    // them over as one batch.
    TaskFeed<int> progress(&owner, [&](int value) { newest.push_back(value); });
    TaskFeed<std::string, DrainQueue<std::string>> receipts(
        &owner, [&](std::vector<std::string> items) { batches.push_back(std::move(items)); });

    // Even with an interval of 0 the timer needs the event loop, which does not run here, so the
    // explicit drains decide what is shown.
    auto report = progress.open(std::chrono::milliseconds(0));
    auto receipt = receipts.open(std::chrono::milliseconds(0));
    EXPECT_TRUE(progress.isOpen());
    for (int value : {1, 2, 3})
        report(value);
    receipt("a");
    receipt("b");
    progress.drain();
    receipts.drain();
    // Three reports before one drain give a single call, with the 3.
    EXPECT_EQ(newest, std::vector<int> {3});
    EXPECT_EQ(batches, (std::vector<std::vector<std::string>> {{"a", "b"}}));

    // Nothing new: nothing shown.
    progress.drain();
    receipts.drain();
    EXPECT_EQ(newest.size(), 1U);
    EXPECT_EQ(batches.size(), 1U);

    // The timer drains on its own.
    report(4);
    ASSERT_TRUE(eventsUntil([&] { return newest.size() == 2; }));
    EXPECT_EQ(newest.back(), 4);

    // Closing shows what came last; a late report of that run goes nowhere.
    report(5);
    receipt("c");
    progress.close();
    receipts.close();
    EXPECT_EQ(newest.back(), 5);
    EXPECT_EQ(batches.back(), std::vector<std::string> {"c"});
    report(6);
    receipt("d");
    progress.drain();
    receipts.drain();
    EXPECT_FALSE(progress.isOpen());
    EXPECT_EQ(newest.back(), 5);
    EXPECT_EQ(batches.size(), 2U);

    // A discarded run shows nothing of what it left; the next run starts empty.
    report = progress.open(std::chrono::milliseconds(0));
    report(7);
    progress.discard();
    auto next = progress.open(std::chrono::milliseconds(0));
    // The feed is open again, but this reporter belongs to the discarded run, so the 8 is lost.
    report(8);
    progress.drain();
    EXPECT_EQ(newest.back(), 5);
    next(9);
    progress.close();
    EXPECT_EQ(newest.back(), 9);
}

TEST(TaskFeed, AFeedWithoutTimerShowsEveryReportFromTheWorkersThreadInOrder)
{
    QObject owner;
    std::vector<int> shown;
    // Appending keeps the check independent of how the reports are split into batches.
    TaskFeed<int, DrainQueue<int>> events(&owner, [&](std::vector<int> values) {
        shown.insert(shown.end(), values.begin(), values.end());
    });
    // Opened without an interval, the feed needs no drain call: the reports reach the owner
    // through the event loop.
    auto report = events.open();
    // The thread is joined before any event is processed, so a report must not wait for the main
    // thread, or the join would never return.
    std::thread([&] {
        for (int value = 1; value <= 100; ++value)
            report(value);
    }).join();
    ASSERT_TRUE(eventsUntil([&] { return shown.size() == 100; }));
    std::vector<int> inOrder(100);
    std::iota(inOrder.begin(), inOrder.end(), 1);
    EXPECT_EQ(shown, inOrder);

    // Once discarded, what is still posted and what comes later show nothing.
    report(101);
    events.discard();
    report(102);
    // Delivers whatever is still posted, so that a leftover 101 would show up in the count.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(shown.size(), 100U);
}

} // namespace
} // namespace quarnvel
