#include "foundation/qt/ContinueOn.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace quarnvel {
namespace {

// The bound only keeps a broken build from hanging; the tests wait for state, not time.
bool processEventsUntil(const std::function<bool()> &done)
{
    const QDeadlineTimer deadline(20'000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

void processPendingEvents()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

QPromise<int> startedPromise()
{
    QPromise<int> promise;
    promise.start();
    return promise;
}

// Waits until value reaches target. It spins first, since the race wants both threads running
// side by side, then sleeps until woken: on a loaded machine a thread that yields in a loop
// gives its time slice away each round, and the rounds would take minutes.
void waitUntilAtLeast(const std::atomic<int> &value, int target)
{
    for (int spin = 0; spin < 20'000; ++spin) {
        if (value.load() >= target)
            return;
    }
    for (int seen = value.load(); seen < target; seen = value.load())
        value.wait(seen);
}

void publish(std::atomic<int> &value, int round)
{
    value.store(round);
    value.notify_all();
}

// One batch of rounds: in each the worker finishes a promise at the moment the main thread
// attaches to its future, so now and then the attach meets a future that is marked finished
// but has not yet run what was attached to it.
testing::AssertionResult attachWhileWorkerFinishes(QObject &context, int rounds)
{
    std::vector<QPromise<int>> promises;
    std::vector<QFuture<int>> futures;
    for (int round = 0; round < rounds; ++round) {
        promises.push_back(startedPromise());
        futures.push_back(promises.back().future());
    }
    std::atomic<int> workerAt = -1;
    std::atomic<int> released = -1;
    std::thread worker([&] {
        for (int round = 0; round < rounds; ++round) {
            publish(workerAt, round);
            waitUntilAtLeast(released, round);
            // Ends with the round, as a pool task's promise does.
            QPromise<int> promise = std::move(promises[round]);
            promise.addResult(round);
            promise.finish();
        }
    });

    std::vector<int> runs(rounds, 0);
    std::vector<int> received(rounds, -1);
    std::vector<QFuture<void>> done;
    for (int round = 0; round < rounds; ++round) {
        waitUntilAtLeast(workerAt, round);
        publish(released, round);
        done.push_back(continueOn(&context, futures[round], [&runs, &received, round](int result) {
            ++runs[round];
            received[round] = result;
        }));
    }
    worker.join();
    const bool allDone = processEventsUntil([&] {
        return std::all_of(done.begin(), done.end(), [](const QFuture<void> &each) { return each.isFinished(); });
    });
    processPendingEvents();
    if (!allDone)
        return testing::AssertionFailure() << "some steps never ran";
    for (int round = 0; round < rounds; ++round) {
        if (runs[round] != 1 || received[round] != round || done[round].isCanceled())
            return testing::AssertionFailure()
                << "round " << round << " ran " << runs[round] << " times with " << received[round];
    }
    return testing::AssertionSuccess();
}

TEST(ContinueOn, RunsEachStepOnceWhileAWorkerFinishesTheFutureDuringTheAttach)
{
    // The race is rare in any one round, hence many. On a loaded machine each round waits for
    // the scheduler twice, so the rounds stop after a minute: fewer there, never a failure.
    QObject context;
    const QDeadlineTimer enough(60'000);
    for (int batch = 0; batch < 60 && !enough.hasExpired(); ++batch)
        ASSERT_TRUE(attachWhileWorkerFinishes(context, 2500)) << "batch " << batch;
}

TEST(ContinueOn, ALiveProducerKeepsItsFinishedFutureAndTheStepRunsOnce)
{
    QObject context;
    auto producer = std::make_unique<QPromise<std::unique_ptr<int>>>();
    producer->start();
    const QFuture<std::unique_ptr<int>> held = producer->future();
    producer->addResult(std::make_unique<int>(7));
    producer->finish();

    int runs = 0;
    int received = 0;
    const QFuture<void> done = continueOn(&context, held, [&](std::unique_ptr<int> result) {
        ++runs;
        received = *result;
    });
    EXPECT_EQ(runs, 0) << "the step runs from the event loop, never inside the attach";
    ASSERT_TRUE(processEventsUntil([&] { return done.isFinished(); }));
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(received, 7) << "the result is moved into the step";
    EXPECT_TRUE(held.isFinished()) << "taking the result leaves the producer's future as it was";
    EXPECT_FALSE(held.isCanceled());

    producer.reset();
    processPendingEvents();
    EXPECT_EQ(runs, 1) << "the producer's end does not run the step again";
    EXPECT_FALSE(done.isCanceled());
}

TEST(ContinueOn, SkipsTheStepAndCancelsItsFutureWhenTheContextGoesOrTheWorkIsCancelled)
{
    struct Case {
        const char *name;
        bool dropContext;
        bool cancelWork;
    };
    const Case cases[] = {
        {"context destroyed before the event loop ran", true, false},
        {"work cancelled", false, true},
    };
    for (const Case &c : cases) {
        auto context = std::make_unique<QObject>();
        auto producer = std::make_unique<QPromise<int>>(startedPromise());
        int runs = 0;
        const QFuture<void> done = continueOn(context.get(), producer->future(), [&runs](int) { ++runs; });
        if (c.cancelWork) {
            producer->future().cancel();
            producer.reset();
        } else {
            producer->addResult(1);
            producer->finish();
        }
        if (c.dropContext)
            context.reset();
        EXPECT_TRUE(processEventsUntil([&] { return done.isFinished(); })) << c.name;
        processPendingEvents();
        EXPECT_EQ(runs, 0) << c.name;
        EXPECT_TRUE(done.isCanceled()) << c.name;
    }
}

TEST(ContinueOn, AfterEndedWaitsForTheWorkItStartsAlsoAfterACancelledFuture)
{
    QObject context;
    auto first = std::make_unique<QPromise<void>>();
    first->start();
    QPromise<void> second;
    second.start();
    bool started = false;
    const QFuture<void> done = afterEnded(&context, first->future(), [&] {
        started = true;
        return second.future();
    });
    first->future().cancel();
    first.reset();
    ASSERT_TRUE(processEventsUntil([&] { return started; }));
    processPendingEvents();
    EXPECT_FALSE(done.isFinished()) << "the work next started is still running";

    second.finish();
    ASSERT_TRUE(processEventsUntil([&] { return done.isFinished(); }));
    EXPECT_FALSE(done.isCanceled());
}

} // namespace
} // namespace quarnvel
