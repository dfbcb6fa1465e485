#include "foundation/qt/BackgroundWork.h"

#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

namespace quarnvel {
namespace {

TEST(BackgroundWork, RunsOnOurOwnPoolsAndReturnsTheResult)
{
    EXPECT_NE(&blockingPool(), QThreadPool::globalInstance());
    EXPECT_NE(&utilityPool(), &blockingPool());
    const auto caller = std::this_thread::get_id();
    auto future = backgroundWork(TaskPriority::userInitiated, {},
        [caller](std::stop_token) { return std::this_thread::get_id() != caller ? 42 : -1; });
    // result() on a task not yet started runs it on the waiting thread itself; once a pool
    // thread is warm from earlier work that can happen, so wait without taking it over.
    while (!future.isFinished())
        std::this_thread::yield();
    EXPECT_EQ(future.result(), 42);
}

TEST(BackgroundWork, UtilityWorkRunsAtLoweredPriority)
{
    const int before = ::getpriority(PRIO_PROCESS, 0);
    auto nice = backgroundWork(TaskPriority::utility, {},
        [](std::stop_token) { return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::gettid())); });
    EXPECT_GE(nice.result(), std::max(before, 10));
}

TEST(BackgroundWork, StopRequestReachesTheRunningWork)
{
    std::stop_source stop;
    std::atomic<bool> started = false;
    auto future = backgroundWork(TaskPriority::utility, stop.get_token(), [&](std::stop_token token) {
        started = true;
        while (!token.stop_requested())
            std::this_thread::yield();
        return std::string("cancelled");
    });
    while (!started)
        std::this_thread::yield();
    stop.request_stop();
    EXPECT_EQ(future.result(), "cancelled");
}

} // namespace
} // namespace quarnvel
