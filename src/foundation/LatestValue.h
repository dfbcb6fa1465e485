#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace quarnvel {

// A mailbox that keeps only the newest value: producers on any thread overwrite it, the
// owner takes it on its own thread, so a fast producer never waits and never floods.
template <typename T> class LatestValue {
public:
    void put(T value)
    {
        std::lock_guard guard(m_mutex);
        m_value = std::move(value);
    }

    // The newest value since the last take, or nothing.
    [[nodiscard]] std::optional<T> take()
    {
        std::lock_guard guard(m_mutex);
        return std::exchange(m_value, std::nullopt);
    }

private:
    std::mutex m_mutex;
    std::optional<T> m_value;
};

} // namespace quarnvel
