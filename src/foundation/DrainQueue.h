#pragma once

#include <mutex>
#include <utility>
#include <vector>

namespace quarnvel {

// A queue that loses nothing: producers on any thread append, the owner takes everything
// queued so far, in the order it was produced.
template <typename T> class DrainQueue {
public:
    void push(T value)
    {
        std::lock_guard guard(m_mutex);
        m_values.push_back(std::move(value));
    }

    [[nodiscard]] std::vector<T> takeAll()
    {
        std::lock_guard guard(m_mutex);
        return std::exchange(m_values, {});
    }

private:
    std::mutex m_mutex;
    std::vector<T> m_values;
};

} // namespace quarnvel
