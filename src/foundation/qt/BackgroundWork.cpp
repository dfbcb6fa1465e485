#include "foundation/qt/BackgroundWork.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace quarnvel {

namespace {

// Blocking work waits on disks and children rather than the CPU, so the pools are
// wider than the core count.
constexpr int minimumThreads = 64;

constexpr int utilityNice = 10;
constexpr int ioprioClassBestEffort = 2;
constexpr int ioprioClassShift = 13;
constexpr int ioprioWhoProcess = 1;
constexpr int lowestBestEffortLevel = 7;

void widen(QThreadPool &pool)
{
    pool.setMaxThreadCount(std::max(minimumThreads, QThread::idealThreadCount()));
}

} // namespace

QThreadPool &blockingPool()
{
    static QThreadPool pool;
    static const bool widened = (widen(pool), true);
    (void)widened;
    return pool;
}

QThreadPool &utilityPool()
{
    static QThreadPool pool;
    static const bool widened = (widen(pool), true);
    (void)widened;
    return pool;
}

void lowerCurrentThreadPriority()
{
    const auto thread = static_cast<id_t>(::gettid());
    // Failures leave the thread at its priority: slower for others, never wrong.
    if (::getpriority(PRIO_PROCESS, thread) < utilityNice)
        (void)::setpriority(PRIO_PROCESS, thread, utilityNice);
    (void)::syscall(SYS_ioprio_set, ioprioWhoProcess, static_cast<int>(thread),
        (ioprioClassBestEffort << ioprioClassShift) | lowestBestEffortLevel);
}

} // namespace quarnvel
