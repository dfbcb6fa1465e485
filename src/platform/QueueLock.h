#pragma once

#include <mutex>

namespace quarnvel {

inline void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// A lock held only for a few queue operations: waiting a moment for it is cheaper than the
// sleep and wake a contended mutex costs.
class QueueLock {
public:
    void lock()
    {
        for (int spin = 0; spin < 100; ++spin) {
            if (m_mutex.try_lock())
                return;
            pauseBriefly();
        }
        m_mutex.lock();
    }
    bool try_lock() { return m_mutex.try_lock(); }
    void unlock() { m_mutex.unlock(); }

private:
    std::mutex m_mutex;
};

} // namespace quarnvel
