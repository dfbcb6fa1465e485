/*
 * Calls a condition with 5 ms pauses until it holds, giving up after about 20 seconds on the
 * steady clock, which wall-clock changes cannot shift.
 */
#include "support/Polling.h"

#include <chrono>
#include <thread>

namespace quarnvel::test {

bool pollUntil(const std::function<bool()> &ready)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace quarnvel::test
