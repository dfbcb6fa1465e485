#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace quarnvel {

// Runs submitted work one item at a time, in submission order, on its own thread.
// Destruction runs what was already submitted, then stops.
class SerialQueue {
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    void submit(std::function<void()> work);

private:
    void run(std::stop_token stop);

    std::mutex m_mutex;
    std::condition_variable_any m_ready;
    std::deque<std::function<void()>> m_work;
    std::jthread m_thread; // last: started after the members it uses exist
};

} // namespace quarnvel
