#pragma once

#include "foundation/DrainQueue.h"
#include "foundation/LatestValue.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace quarnvel {

// What a controller's running task reports, handed from the task's thread to the main
// thread by one drain timer. Over a LatestValue the owner sees only the newest value, so a
// fast task never floods it; over a DrainQueue it sees every item, in order. Each run opens
// its own mailbox, so what an ended run reports late goes nowhere.
template <typename T, typename Box = LatestValue<T>> class TaskFeed {
public:
    static constexpr bool keepsNewest = std::is_same_v<Box, LatestValue<T>>;
    using Taken = std::conditional_t<keepsNewest, T, std::vector<T>>;

    TaskFeed(QObject *owner, std::function<void(Taken)> show)
        : m_show(std::move(show))
    {
        QObject::connect(&m_timer, &QTimer::timeout, owner, [this] { drain(); });
    }

    // A new mailbox for the next run, and where that run reports from any thread.
    [[nodiscard]] std::function<void(const T &)> open(std::chrono::milliseconds interval)
    {
        auto box = std::make_shared<Box>();
        m_box = box;
        m_timer.start(interval);
        return [box](const T &value) {
            if constexpr (keepsNewest)
                box->put(value);
            else
                box->push(value);
        };
    }

    [[nodiscard]] bool isOpen() const { return m_box != nullptr; }

    // Shows what has come in since the last drain, if anything did.
    void drain()
    {
        if (!m_box)
            return;
        if constexpr (keepsNewest) {
            if (auto value = m_box->take())
                m_show(std::move(*value));
        } else if (auto values = m_box->takeAll(); !values.empty()) {
            m_show(std::move(values));
        }
    }

    // The last drain of the run that ended.
    void close()
    {
        drain();
        discard();
    }

    // Ends the run's mailbox without showing what is in it.
    void discard()
    {
        m_box.reset();
        m_timer.stop();
    }

private:
    std::function<void(Taken)> m_show;
    std::shared_ptr<Box> m_box;
    QTimer m_timer;
};

} // namespace quarnvel
