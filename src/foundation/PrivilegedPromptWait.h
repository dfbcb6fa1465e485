#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

namespace quarnvel::PrivilegedPromptWait {

namespace detail {

// Shared by the waiting caller and the thread that delivers: whichever resumes first wins.
template <typename T> struct Gate {
    std::mutex lock;
    std::condition_variable resumed;
    std::optional<T> value;
    bool finished = false;

    // True when this call was the first resumption.
    bool resume(const std::optional<T> &delivered)
    {
        {
            std::lock_guard guard(lock);
            if (finished)
                return false;
            finished = true;
            value = delivered;
        }
        resumed.notify_all();
        return true;
    }
};

} // namespace detail

// Runs work on a thread of its own, which is not waited for once stop is requested: a
// prompt's root shell cannot be signalled by this account and runs to its end. Returns
// work's value, or nothing at once when stop is requested first (also when it already
// was); a value that arrives after that goes exactly once to late.
template <typename T>
[[nodiscard]] std::optional<T> value(std::function<T()> work, std::stop_token stop, std::function<void(T)> late)
{
    auto gate = std::make_shared<detail::Gate<T>>();
    std::thread([gate, work = std::move(work), late = std::move(late)] {
        T delivered = work();
        if (!gate->resume(delivered) && late)
            late(std::move(delivered));
    }).detach();
    const std::stop_callback onStop(stop, [gate] { (void)gate->resume(std::nullopt); });
    std::unique_lock guard(gate->lock);
    gate->resumed.wait(guard, [&] { return gate->finished; });
    return gate->value;
}

} // namespace quarnvel::PrivilegedPromptWait
