/*
 * Checks a cache in front of the list of running applications: how long an answer is reused, and
 * that a second thread gets the same one. Time is a plain value that the tests move forward, so
 * ages are exact to the millisecond and nothing has to sleep.
 */
#include "clean/controller/CleanRunningApplications.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

// A process table that counts its reads, and a clock the test moves.
struct Fixture {
    std::atomic<int> reads = 0;
    std::set<std::string> running {"com.example.one"};
    Date now = Date {} + 1000h;
    // Declared last so that the members its two functions read are built before it and destroyed
    // after it.
    CleanRunningApplications cache {[this] {
                                        ++reads;
                                        return running;
                                    },
        [this] { return now; }};
};

TEST(CleanRunningApplications, ReadsAgainOnlyOnceTheAnswerIsHalfASecondOld)
{
    Fixture fixture;
    EXPECT_EQ(fixture.cache.snapshot(), std::set<std::string> {"com.example.one"});
    EXPECT_EQ(fixture.reads, 1);

    fixture.running.insert("com.example.two");
    fixture.now += 100ms;
    EXPECT_EQ(fixture.cache.snapshot(), std::set<std::string> {"com.example.one"});
    // 100 + 399 = 499 ms, one short of the limit, so the old answer still stands.
    fixture.now += 399ms;
    EXPECT_EQ(fixture.cache.snapshot(), std::set<std::string> {"com.example.one"});
    EXPECT_EQ(fixture.reads, 1);

    // At exactly 500 ms the answer is too old and the table is read again.
    fixture.now += 1ms;
    EXPECT_EQ(fixture.cache.snapshot(), (std::set<std::string> {"com.example.one", "com.example.two"}));
    EXPECT_EQ(fixture.reads, 2);
}

TEST(CleanRunningApplications, AnswersEveryThreadAlike)
{
    Fixture fixture;
    const std::set<std::string> here = fixture.cache.snapshot();
    std::set<std::string> there;
    // The join comes before the comparison, so the write to there is finished when it is read.
    std::thread([&] { there = fixture.cache.snapshot(); }).join();
    EXPECT_EQ(there, here);
    EXPECT_EQ(fixture.reads, 1);
}

} // namespace
} // namespace quarnvel
