#include "foundation/PrivilegedPromptWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace quarnvel {
namespace {

using namespace std::chrono_literals;

// A prompt the test answers when it chooses, and a record of every late delivery.
struct Prompt {
    std::promise<void> answerPromise;
    std::shared_future<void> answer = answerPromise.get_future().share();
    std::atomic<int> lateCount = 0;
    std::promise<int> lateValue;

    std::function<int()> work()
    {
        return [answer = answer] {
            answer.wait();
            return 7;
        };
    }
    std::function<void(int)> late()
    {
        return [this](int value) {
            if (++lateCount == 1)
                lateValue.set_value(value);
        };
    }
};

TEST(PrivilegedPromptWait, FirstOfValueAndStopDecidesAndTheOtherIsDeliveredLate)
{
    {
        // Stopped before the wait begins: nothing at once, the answer goes to late.
        Prompt prompt;
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(PrivilegedPromptWait::value<int>(prompt.work(), stop.get_token(), prompt.late()), std::nullopt);
        prompt.answerPromise.set_value();
        auto late = prompt.lateValue.get_future();
        ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(late.get(), 7);
    }
    {
        // Stopped while the prompt is up: the caller returns before the answer, which goes to late once.
        Prompt prompt;
        std::stop_source stop;
        auto waiting = std::async(std::launch::async,
            [&] { return PrivilegedPromptWait::value<int>(prompt.work(), stop.get_token(), prompt.late()); });
        EXPECT_EQ(waiting.wait_for(50ms), std::future_status::timeout);
        stop.request_stop();
        ASSERT_EQ(waiting.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(waiting.get(), std::nullopt);
        EXPECT_EQ(prompt.lateCount, 0);
        prompt.answerPromise.set_value();
        auto late = prompt.lateValue.get_future();
        ASSERT_EQ(late.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(late.get(), 7);
        EXPECT_EQ(prompt.lateCount, 1);
    }
    {
        // Answered first: the value is returned, and a later stop hands nothing to late.
        Prompt prompt;
        prompt.answerPromise.set_value();
        std::stop_source stop;
        EXPECT_EQ(PrivilegedPromptWait::value<int>(prompt.work(), stop.get_token(), prompt.late()), 7);
        stop.request_stop();
        EXPECT_EQ(prompt.lateCount, 0);
    }
}

} // namespace
} // namespace quarnvel
