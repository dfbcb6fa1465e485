#pragma once

#include <QFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <stop_token>
#include <type_traits>
#include <utility>

namespace quarnvel {

enum class TaskPriority {
    utility, // long work the user waits for only indirectly: runs at lowered CPU and I/O priority
    userInitiated, // work the user just asked for and watches
};

// Our own pool for blocking work, so long file walks never starve Qt's global pool.
QThreadPool &blockingPool();
// Threads of this pool run at lowered priority, which they cannot raise again.
QThreadPool &utilityPool();

// Lowers the calling thread's CPU and I/O priority.
void lowerCurrentThreadPriority();

// Runs work(stop) off the calling thread and hands back its result. The owner keeps the
// stop_source and requests stop when it is cancelled or destroyed; work decides when to
// notice, and its result (a cancelled value included) is delivered unchanged.
template <typename Work>
auto backgroundWork(TaskPriority priority, std::stop_token stop, Work &&work)
    -> QFuture<std::invoke_result_t<std::decay_t<Work> &, std::stop_token>>
{
    QThreadPool *pool = priority == TaskPriority::utility ? &utilityPool() : &blockingPool();
    return QtConcurrent::run(pool, [priority, stop = std::move(stop), work = std::forward<Work>(work)]() mutable {
        if (priority == TaskPriority::utility)
            lowerCurrentThreadPriority();
        return work(stop);
    });
}

} // namespace quarnvel
