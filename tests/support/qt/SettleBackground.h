#pragma once

#include "foundation/qt/BackgroundWork.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

namespace quarnvel::test {

// Lets the work handed to the background pools finish and its results, posted back to the
// main thread, arrive. Bounded, so a test whose work never ends fails on what it expected.
inline void settleBackground()
{
    for (int round = 0; round < 3; ++round) {
        const QDeadlineTimer deadline(10'000);
        while ((blockingPool().activeThreadCount() > 0 || utilityPool().activeThreadCount() > 0)
            && !deadline.hasExpired()) {
            QCoreApplication::processEvents();
            QThread::msleep(1);
        }
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

} // namespace quarnvel::test
