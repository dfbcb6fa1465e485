#pragma once

#include "foundation/DrainQueue.h"
#include "foundation/LatestValue.h"

#include <QCoreApplication>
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
// thread. Over a LatestValue the owner sees only the newest value, so a fast task never
// floods it; over a DrainQueue it sees every item, in order. A feed opened with an interval
// is drained by one timer, one opened without by a queued call after each report. Each run
// opens its own mailbox, so what an ended run reports late goes nowhere.
template <typename T, typename Box = LatestValue<T>> class TaskFeed {
public:
    static constexpr bool keepsNewest = std::is_same_v<Box, LatestValue<T>>;
    using Taken = std::conditional_t<keepsNewest, T, std::vector<T>>;

    TaskFeed(QObject *owner, std::function<void(Taken)> show)
        : m_show(std::move(show))
    {
        QObject::connect(&m_timer, &QTimer::timeout, owner, [this] { drain(); });
    }
    ~TaskFeed() { discard(); }
    TaskFeed(const TaskFeed &) = delete;
    TaskFeed &operator=(const TaskFeed &) = delete;

    // A new mailbox for the next run, drained every interval, and where that run reports
    // from any thread.
    [[nodiscard]] std::function<void(const T &)> open(std::chrono::milliseconds interval)
    {
        auto box = reopen();
        m_timer.start(interval);
        return [box](const T &value) { put(*box, value); };
    }

    // A new mailbox for the next run, drained on the main thread soon after each report.
    [[nodiscard]] std::function<void(const T &)> open()
    {
        auto box = reopen();
        return [box](const T &value) {
            put(*box, value);
            // The application object outlives every feed; the main thread reads box->feed.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [box] {
                    if (box->feed)
                        box->feed->drain();
                },
                Qt::QueuedConnection);
        };
    }

    [[nodiscard]] bool isOpen() const { return m_box != nullptr; }

    // Shows what has come in since the last drain, if anything did.
    void drain()
    {
        if (!m_box)
            return;
        if constexpr (keepsNewest) {
            if (auto value = m_box->values.take())
                m_show(std::move(*value));
        } else if (auto values = m_box->values.takeAll(); !values.empty()) {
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
        if (m_box)
            m_box->feed = nullptr;
        m_box.reset();
        m_timer.stop();
    }

private:
    struct Mailbox {
        Box values;
        TaskFeed *feed = nullptr; // main thread only; cleared once the run's feed closes
    };

    std::shared_ptr<Mailbox> reopen()
    {
        discard();
        m_box = std::make_shared<Mailbox>();
        m_box->feed = this;
        return m_box;
    }

    static void put(Mailbox &box, const T &value)
    {
        if constexpr (keepsNewest)
            box.values.put(value);
        else
            box.values.push(value);
    }

    std::function<void(Taken)> m_show;
    std::shared_ptr<Mailbox> m_box;
    QTimer m_timer;
};

} // namespace quarnvel
